/*
 * Checks SemVer::parse and the comparison operators as one unit: text goes in, and the parsed
 * values are ranked against each other. A failed parse is seen as a false result, so rejection
 * needs no exception.
 */
#include <gtest/gtest.h>

#include "core/semver.hpp"

using kalemo::SemVer;

TEST(SemVer, ReleasesAndPreReleasesRankInPrecedenceOrder) {
    // Each entry ranks strictly below the next.
    const char* ordered[] = {"0.1.9",        "0.1.12",       "0.9.0",       "0.10.0",          "1.0.0-alpha",
                             "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                             "1.0.0-rc.1",   "1.0.0",        "v1.0.1",      "2.0.0"};
    // Comparing neighbours is enough as long as the ordering is transitive. The pair 0.1.9 and
    // 0.1.12 fails if numbers are compared as text.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto lower = SemVer::parse(ordered[i]);
        auto higher = SemVer::parse(ordered[i + 1]);
        ASSERT_TRUE(lower && higher) << ordered[i] << " / " << ordered[i + 1];
        EXPECT_LT(*lower, *higher) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(*higher, *lower);
    }
}

TEST(SemVer, BuildMetadataDoesNotChangePrecedence) {
    EXPECT_EQ(*SemVer::parse("1.2.3+build.7"), *SemVer::parse("1.2.3"));
    EXPECT_EQ(*SemVer::parse("1.2.3-rc.1+x"), *SemVer::parse("1.2.3-rc.1"));
}

TEST(SemVer, RejectsWhatIsNotASemanticVersion) {
    // The last entry has a twenty-digit major number, above the 64-bit unsigned maximum, so
    // overflow must reject the text, not wrap.
    for (const char* text : {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+",
                             "a.b.c", "1.0.0 ", "-1.0.0", "1.0.0-ä", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
    }
}
