/*
 * Covers the making of random ids from the bottom up: the SipHash functions, the formatting of an
 * id from keys, counter and seed, the reading of system randomness, and the finished generator
 * under several threads. A scripted source stands in for the system's randomness, so that
 * interruptions, short reads and failures happen on demand and the resulting keys can be
 * predicted.
 */
#include "ids/random_id.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ids/siphash.hpp"

namespace korvendil::ids {
namespace {

// Gives the bytes 0, 1, 2 and so on, the input pattern of the reference vectors. It also makes
// byte order visible, because each byte tells its own position.
std::vector<std::byte> counting_bytes(std::size_t n) {
    std::vector<std::byte> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::byte>(i);
    return bytes;
}

std::vector<std::byte> text_bytes(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

TEST(SipHash, MatchesReferenceVectors) {
    // SipHash-2-4 with the key 00..0f, from the reference implementation.
    const std::uint64_t k0 = 0x0706050403020100, k1 = 0x0f0e0d0c0b0a0908;
    EXPECT_EQ(siphash24(k0, k1, {}), 0x726fdb47dd0e0e31u);
    EXPECT_EQ(siphash24(k0, k1, counting_bytes(15)), 0xa129ca6149be45e5u);
    // SipHash-1-3 with zero keys, as CPython 3.11 hashes bytes with PYTHONHASHSEED=0.
    struct Case {
        std::vector<std::byte> data;
        std::uint64_t hash;
    };
    // Lengths 7, 8, 15 and 16 lie on both sides of the 8-byte word that SipHash takes in at a
    // time.
    const Case cases[] = {
        {counting_bytes(1), 0x68a914128e01e473u},  {counting_bytes(7), 0x2f098ab0c751325au},
        {counting_bytes(8), 0xead411e67ebe2eeau},  {counting_bytes(15), 0xf30eb725bb91c9eau},
        {counting_bytes(16), 0x8972188433a5c5b7u}, {text_bytes("korvendil"), 0xd1dda445ae1184cau},
    };
    for (const auto& c : cases) EXPECT_EQ(siphash13(0, 0, c.data), c.hash) << c.data.size();
}

TEST(SipHash, HashesWordsAsTheirLittleEndianBytes) {
    // Stored with the low byte first, these two words are the bytes 00 to 0f, so both forms must
    // give the same hash.
    const std::uint64_t words[] = {0x0706050403020100, 0x0f0e0d0c0b0a0908};
    EXPECT_EQ(siphash13_words(0, 0, words), siphash13(0, 0, counting_bytes(16)));
    EXPECT_EQ(siphash13_words(3, 4, words), siphash13(3, 4, counting_bytes(16)));
    EXPECT_NE(siphash13_words(3, 4, words), siphash13_words(4, 4, words));
}

TEST(MakeRandomId, HashesSeedAndCounterWithAFreshKeyPerHalf) {
    RandomIdKeys keys{0, 0};
    const std::string first = make_random_id(keys, 0, 0);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.substr(0, 16), "76be999e3e25b2a0");  // SipHash-1-3 of 16 zero bytes, key 0
    // Each half uses up one key by raising k0, so one id moves k0 from 0 to 2 and leaves k1 alone.
    // The next id made from the same keys therefore starts with a key not used before.
    EXPECT_EQ(keys.k0, 2u);
    EXPECT_EQ(keys.k1, 0u);

    // The counter is rotated into the seed before hashing: rotl(1, 17) is 0x20000, which turns the
    // seed into 0x0102030405040708.
    RandomIdKeys other{0, 0};
    // seed = 0x0102030405060708 ^ rotl(1, 17)
    EXPECT_EQ(make_random_id(other, 1, 0x0102030405060708).substr(0, 16), "f61cc65c16a9e572");

    // The second half is hashed with the next key and the seed's low bit flipped.
    RandomIdKeys again{0, 0};
    // With seed and counter 0 the flipped bit makes the first word 1, and k0 has already moved to
    // 1 after the first half.
    const std::uint64_t second_words[] = {1, 0};
    EXPECT_EQ(make_random_id(again, 0, 0).substr(16), fmt::format("{:016x}", siphash13_words(1, 0, second_words)));
}

// A source that hands out `bytes` in pieces of at most `chunk`, failing first
// with each errno of `failures`.
struct ScriptedSource {
    std::vector<std::byte> bytes = counting_bytes(64);
    std::size_t chunk = 64;
    std::vector<int> failures;
    std::size_t given = 0;
    int calls = 0;

    // Follows the convention of a system read: -1 with errno set, or the number of bytes given. A
    // failure uses up its entry without moving `given`, so no byte is lost. Once `bytes` is used
    // up the answer is 0.
    ssize_t operator()(void* buffer, std::size_t size) {
        ++calls;
        if (!failures.empty()) {
            errno = failures.front();
            failures.erase(failures.begin());
            return -1;
        }
        const std::size_t n = std::min({size, chunk, bytes.size() - given});
        std::memcpy(buffer, bytes.data() + given, n);
        given += n;
        return static_cast<ssize_t>(n);
    }
};

TEST(FillRandom, RetriesInterruptionsAndShortReads) {
    ScriptedSource script;
    script.chunk = 3;
    script.failures = {EINTR, EINTR};
    std::array<std::byte, 16> out{};
    // std::ref passes the script itself, so `calls` can be read here afterwards; a copy would keep
    // its own count.
    ASSERT_TRUE(fill_random(out, std::ref(script)));
    EXPECT_TRUE(std::ranges::equal(out, counting_bytes(16)));
    EXPECT_EQ(script.calls, 2 + 6);  // two interruptions, then 3+3+3+3+3+1 bytes
}

TEST(FillRandom, ReportsOtherFailures) {
    ScriptedSource failing;
    // There is just one failure in the script, so a second attempt would succeed. The error below
    // therefore also shows that ENOSYS is not retried.
    failing.failures = {ENOSYS};
    std::array<std::byte, 8> out{};
    const auto refused = fill_random(out, std::ref(failing));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::io);
    EXPECT_TRUE(refused.error().message.starts_with("lecture de l'aléa du système : ")) << refused.error().message;

    ScriptedSource exhausted;
    // 4 of the 8 bytes wanted arrive, then 0 each time. That must end in an error, not in an
    // endless loop or a half-filled buffer.
    exhausted.bytes = counting_bytes(4);  // then answers 0 bytes for ever
    const auto short_source = fill_random(out, std::ref(exhausted));
    ASSERT_FALSE(short_source);
    EXPECT_EQ(short_source.error().kind, ErrorKind::io);
}

TEST(NewRandomIdKeys, ReadsTwoLittleEndianWords) {
    ScriptedSource script;
    // Pieces of 5 bytes split both 8-byte words, so the keys come out right only if the parts are
    // joined in order.
    script.chunk = 5;
    const RandomIdKeys keys = new_random_id_keys(std::ref(script));
    EXPECT_EQ(keys.k0, 0x0706050403020100u);
    EXPECT_EQ(keys.k1, 0x0f0e0d0c0b0a0908u);
}

TEST(NewRandomIdKeys, DerivesDistinctKeysPerThreadWhenTheSystemRefuses) {
    // Both threads are alive at once, so their thread-local addresses differ
    // even if their clock readings happen to be equal.
    std::array<RandomIdKeys, 2> keys{};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < keys.size(); ++t) {
        threads.emplace_back([&keys, &ready, t] {
            ScriptedSource failing;
            failing.failures = {EIO};
            // The scripted EIO forces the fallback that works without system randomness. Each
            // thread writes its own array element, so no lock is needed.
            keys[t] = new_random_id_keys(std::ref(failing));
            // Each thread waits here until both have made their keys. If one ended earlier, the
            // other could be given the same thread-local address.
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& k : keys) EXPECT_FALSE(k.k0 == 0 && k.k1 == 0);
    EXPECT_FALSE(keys[0].k0 == keys[1].k0 && keys[0].k1 == keys[1].k1);
    // Both calls use the same keys object and move it on, so the ids differ in key as well as in
    // counter.
    EXPECT_NE(make_random_id(keys[0], 0, 42), make_random_id(keys[0], 1, 42));
}

// 32 characters are two 64-bit halves of 16 digits each.
bool is_lower_hex_id(const std::string& id) {
    return id.size() == 32 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(GenerateRandomId, GivesDistinctLowerHexIdsFromEveryThread) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            // Each thread fills its own list, sized beforehand, and the lists are compared only
            // after all threads have joined.
            for (int i = 0; i < kPerThread; ++i) made[static_cast<std::size_t>(t)].push_back(generate_random_id());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& ids : made) {
        for (const auto& id : ids) {
            ASSERT_TRUE(is_lower_hex_id(id)) << id;
            all.insert(id);
        }
    }
    // Duplicates would shrink the set below 8 * 2000 = 16000.
    EXPECT_EQ(all.size(), std::size_t{kThreads} * kPerThread);
}

}  // namespace
}  // namespace korvendil::ids
