// Semantic Versioning 2.0.0: parsing and precedence.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvendil::semver {

struct SemVer {
    std::string major, minor, patch;        // digit strings without leading zeros
    std::vector<std::string> prerelease;    // dot-separated identifiers; empty for a release
    std::string build;                      // build metadata, kept but never compared
};

// The version in `text`, or none when it is not exactly a SemVer 2.0.0 version
// (no "v" prefix, no blanks, no leading zeros in numeric parts).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: major, minor and patch compared as numbers of any length, then a
// pre-release orders below its release, identifiers compared one by one
// (numeric ones as numbers and below alphanumeric ones, a shorter list below a
// longer one with the same start). Build metadata does not count.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// True when both texts are versions and `older` has lower precedence than `newer`.
bool semver_less(std::string_view older, std::string_view newer);

}  // namespace korvendil::semver
