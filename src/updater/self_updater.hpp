// The launcher's own updater: the exchange with the update service (the check
// and the package download), the package's signature check against the update
// key, and the replacement of the running AppImage.
//
// Check: a GET of the endpoint with its four placeholders filled, plain or
// percent-encoded. 204 means no update; another status outside 200..299 fails;
// otherwise a release description {version, notes?, pub_date?, url, signature}
// whose url and signature stand at the top level or under "platforms" at
// "linux-x86_64-<bundle>" or "linux-x86_64". The package must lie under the
// service origin, over https, and may not exceed the package limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "json/json.hpp"
#include "net/platform_client.hpp"

namespace korvendil::updater {

inline constexpr std::uint64_t kPackageLimit = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kDescriptionLimit = 1024 * 1024;

// One release the service offers.
struct UpdateOffer {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;  // Base64 of a minisign signature file
};

// {version, notes, pub_date, url, signature}: the form kept with a ready package.
json::JsonValue offer_json(const UpdateOffer& offer);

// The release in a description; `bundle_type` picks the platform entry.
// Fails (server) without a version that is a SemVer version, or without url or signature.
Result<UpdateOffer> read_release_description(const json::JsonValue& description, std::string_view bundle_type);

struct SelfUpdaterSettings {
    // The update endpoint with {{target}}, {{arch}}, {{current_version}} and {{bundle_type}}.
    std::string endpoint;
    std::string origin;  // "https://host[:port]": packages must lie under it
    std::string current_version;
    std::string bundle_type = "unknown";  // "appimage", "deb", "rpm" or "unknown"
    std::string update_key;               // Base64 of the minisign public-key file
    std::optional<std::filesystem::path> appimage;  // the running AppImage, replaced by `install`
    std::uint64_t package_limit = kPackageLimit;
};

// The endpoint with each placeholder replaced, in its plain form "{{name}}"
// and its percent-encoded form "%7B%7Bname%7D%7D" (hex digits in either case).
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version, std::string_view bundle_type);

using VersionComparator = std::function<bool(std::string_view current, std::string_view offered)>;
// Each received piece's length, and the announced total length when the reply had one.
using ChunkReport = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

class SelfUpdater {
public:
    SelfUpdater(std::shared_ptr<const net::PlatformHttpClient> client, SelfUpdaterSettings settings);

    const SelfUpdaterSettings& settings() const { return settings_; }

    // The offered release when `differs` (current, offered) holds; none for a
    // 204 or an equal version.
    Result<std::optional<UpdateOffer>> check(const VersionComparator& differs) const;

    // The package's bytes, with each piece reported as it arrives.
    Result<std::string> download(const UpdateOffer& offer, const ChunkReport& report) const;

    // The package's signature against the update key.
    Result<void> verify(const UpdateOffer& offer, std::string_view package) const;

    // Writes the package over the running AppImage (see `replace_appimage`).
    Result<void> install(std::string_view package) const;

private:
    std::shared_ptr<const net::PlatformHttpClient> client_;
    SelfUpdaterSettings settings_;
};

}  // namespace korvendil::updater
