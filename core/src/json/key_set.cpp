/*
 * Holds the hashed half of KeySet, which takes over once the direct array is full. The first call
 * to add_hashed derives the table's keys from per-thread keys, moves the directly held keys in,
 * then looks up the new one. Slots form an open-addressing table with linear probing, whose size
 * is a power of two and which stays at most half full. The slots hold views, not copies of the key
 * bytes.
 */
#include "json/key_set.hpp"

#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace korvendil::json::detail {
namespace {

struct ThreadKeys {
    std::uint64_t k0;
    std::uint64_t k1;
    // Counts only the sets that outgrew their direct array, since it advances when a table is
    // first built.
    std::uint64_t sets_made = 0;
};

// Secret keys of this thread, from the system's random source. Should it be
// unavailable, the clock and the thread's identity still make them unguessable
// from outside in practice; duplicate detection stays correct either way.
ThreadKeys draw_thread_keys() {
    std::uint64_t words[2] = {0, 0};
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    while (got < sizeof words) {
        // getrandom may deliver fewer bytes than asked, so the loop continues from where the last
        // call stopped.
        const ssize_t n = getrandom(bytes + got, sizeof words - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof words) {
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        words[0] ^= now * 0x9e3779b97f4a7c15ULL;
        words[1] ^= std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ reinterpret_cast<std::uintptr_t>(&got);
    }
    return {words[0], words[1]};
}

ThreadKeys& thread_keys() {
    // Drawn on a thread's first use and never shared between threads, so the counter needs no
    // lock.
    thread_local ThreadKeys keys = draw_thread_keys();
    return keys;
}

// A view of no bytes may have a null data pointer, which marks free slots.
std::string_view marked(std::string_view key) { return key.data() != nullptr ? key : std::string_view("", 0); }

// b must lie between 1 and 63, because shifting a 64-bit value by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
};

std::uint64_t load_le64(const char* p) {
    std::uint64_t x;
    // memcpy allows p to be unaligned; the swap below gives big-endian machines the same value.
    std::memcpy(&x, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const char* p = data.data();
    std::size_t left = data.size();
    for (; left >= 8; p += 8, left -= 8) {
        const std::uint64_t m = load_le64(p);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The final block carries the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below it. For 11 bytes, one full block is mixed first, then three bytes fill bits 0 to 23
    // here and 11 sits in bits 56 to 63.
    std::uint64_t last = static_cast<std::uint64_t>(data.size()) << 56;
    for (std::size_t i = 0; i < left; ++i) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Neither looks for duplicates nor changes count_; the caller does both. A free slot must exist,
// or the probe would never end.
void KeySet::insert_slot(std::string_view key, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots_[i].key.data() != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{key, hash};
}

void KeySet::grow() {
    std::vector<Slot> old = std::move(slots_);
    // The size stays a power of two, as the probing mask requires. Kept hashes let old entries
    // move without being hashed again.
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
        if (slot.key.data() != nullptr) insert_slot(slot.key, slot.hash);
    }
}

bool KeySet::add_hashed(std::string_view key) {
    if (slots_.empty()) {
        ThreadKeys& keys = thread_keys();
        // n differs for each table of the thread, so the same keys land in different slots from
        // one table to the next.
        const std::uint64_t n = ++keys.sets_made;
        k0_ = keys.k0 ^ (n * 0x9e3779b97f4a7c15ULL);
        k1_ = keys.k1 + n;
        grow();
        // The directly compared keys are known to be distinct.
        for (std::size_t i = 0; i < count_; ++i) {
            const std::string_view known = marked(direct_[i].view());
            insert_slot(known, siphash13(k0_, k1_, known));
        }
    } else if ((count_ + 1) * 2 > slots_.size()) {
        grow();
    }
    key = marked(key);
    const std::uint64_t hash = siphash13(k0_, k1_, key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask; slots_[i].key.data() != nullptr; i = (i + 1) & mask) {
        // Comparing the hashes first avoids most byte comparisons, while the byte comparison keeps
        // a hash collision from passing for a duplicate.
        if (slots_[i].hash == hash && slots_[i].key == key) return false;
    }
    insert_slot(key, hash);
    ++count_;
    return true;
}

}  // namespace korvendil::json::detail
