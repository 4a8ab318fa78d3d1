// Duplicate-key detection for one object being read. Up to 16 keys are compared
// directly, behind a 64-bit filter that skips most comparisons; from the 17th
// key on they go into a hash table keyed with secret random keys (drawn once
// per thread, different for every table), so crafted keys cannot make the
// check quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvendil::json::detail {

class KeySet {
public:
    // Remembers `key`; false when an earlier key of this set is the same bytes.
    // The viewed bytes must stay in place while the set is in use.
    bool add(std::string_view key) {
        if (count_ < kDirect) {
            const std::uint64_t bit = std::uint64_t{1} << (filter_hash(key) & 63);
            if ((filter_ & bit) != 0) {
                for (std::size_t i = 0; i < count_; ++i) {
                    if (direct_[i].view() == key) return false;
                }
            }
            filter_ |= bit;
            direct_[count_++] = {key.data(), key.size()};
            return true;
        }
        return add_hashed(key);
    }

private:
    static constexpr std::size_t kDirect = 16;

    static std::uint64_t filter_hash(std::string_view key) {
        if (key.empty()) return 0;
        return key.size() * 0x9e37u + static_cast<unsigned char>(key.front()) * 31u +
               static_cast<unsigned char>(key.back()) * 7u;
    }

    struct Slot {
        std::string_view key;  // empty data() pointer: free slot
        std::uint64_t hash;
    };

    bool add_hashed(std::string_view key);
    void insert_slot(std::string_view key, std::uint64_t hash);
    void grow();

    std::size_t count_ = 0;
    std::uint64_t filter_ = 0;
    // Left uninitialised: only the first count_ entries are ever read, and
    // clearing all of them for every object was a visible cost of small objects.
    struct Direct {
        const char* data;
        std::size_t size;
        std::string_view view() const { return {data, size}; }
    };
    Direct direct_[kDirect];
    std::uint64_t k0_ = 0;
    std::uint64_t k1_ = 0;
    std::vector<Slot> slots_;
};

// SipHash-1-3 of `data` under the 128-bit key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);

}  // namespace korvendil::json::detail
