/*
 * Checks the text form of temporary names with fixed numbers, then the uniqueness of generated
 * ones across threads running at once.
 */
#include "fsutil/temp_name.hpp"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvendil::fsutil {
namespace {

TEST(FormatTempName, WritesThreeUnpaddedHexNumbers) {
    struct Case {
        std::uint64_t ns, pid, counter;
        const char* expected;
    };
    // The numbers are joined without separator or padding: 0, 4242 (0x1092) and 15 (0xf) give "0",
    // "1092" and "f", hence "01092f".
    const Case cases[] = {
        {0x18f3a2b4c5d6e7f8u, 0x1a2b, 0, "18f3a2b4c5d6e7f81a2b0"},
        {0, 4242, 15, "01092f"},  // a clock before 1970 reads 0
        {0xffffffffffffffffu, 1, 0xffffffffffffffffu, "ffffffffffffffff1ffffffffffffffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_temp_name(c.ns, c.pid, c.counter), c.expected);
}

TEST(UniqueTempName, IsFreshInEveryThread) {
    constexpr int kThreads = 8;
    constexpr int kNames = 2000;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&names, t] {
            // Each thread appends to its own list, and the outer vector is already at full size,
            // so no lock is needed.
            for (int i = 0; i < kNames; ++i) names[static_cast<std::size_t>(t)].push_back(unique_temp_name());
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& list : names) {
        for (const auto& name : list) {
            EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
            all.insert(name);
        }
    }
    // The set drops duplicates, so 16000 entries mean that no name came twice.
    EXPECT_EQ(all.size(), std::size_t{kThreads} * kNames);
}

}  // namespace
}  // namespace korvendil::fsutil
