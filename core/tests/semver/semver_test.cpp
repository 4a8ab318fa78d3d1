/*
 * Tests strict parsing of version texts and their order under Semantic Versioning, including what
 * a comparison gives when one side is no version.
 */
#include "semver/semver.hpp"

#include <gtest/gtest.h>

namespace korvendil::semver {
namespace {

TEST(SemVer, RefusesWhatIsNotAVersion) {
    for (auto text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                      "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "1.2.x"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
    // The last text starts with 2^64, one more than a 64-bit unsigned integer can hold, so a
    // number must be accepted whatever its length.
    for (auto text : {"0.0.0", "1.2.3-0", "1.2.3-alpha.1", "1.2.3-0a", "1.2.3+001", "1.2.3-rc.1+build.5",
                      "18446744073709551616.0.0"}) {
        EXPECT_TRUE(parse_semver(text)) << text;
    }
}

TEST(SemVer, OrdersByPrecedence) {
    // Each version orders strictly below the next one.
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.2.0", "1.10.0", "2.0.0",
                           "99999999999999999999.0.0"};
    // Each pair is tried both ways. Numeric parts compare as numbers: beta.2 is below beta.11 and
    // 1.2.0 below 1.10.0, where text order would say the opposite.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        EXPECT_TRUE(semver_less(chain[i], chain[i + 1])) << chain[i] << " < " << chain[i + 1];
        EXPECT_FALSE(semver_less(chain[i + 1], chain[i])) << chain[i + 1];
    }
}

TEST(SemVer, IgnoresBuildMetadataAndInvalidSides) {
    EXPECT_FALSE(semver_less("1.2.0+a", "1.2.0+b"));
    EXPECT_FALSE(semver_less("1.2.0+b", "1.2.0+a"));
    EXPECT_EQ(compare_semver(*parse_semver("1.2.0+a"), *parse_semver("1.2.0")), std::strong_ordering::equal);
    // An invalid text on either side gives false, so false alone does not mean equal or greater.
    EXPECT_FALSE(semver_less("dev", "1.0.0"));
    EXPECT_FALSE(semver_less("1.0.0", "1.0"));
}

}  // namespace
}  // namespace korvendil::semver
