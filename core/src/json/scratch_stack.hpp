// The reader's scratch stacks: the elements and members of the containers
// being read gather here, and move into an exactly sized list when their
// container closes, so a container costs one allocation whatever its length.
// Slots never move once made (the stack grows by blocks), so a value can be
// read straight into its slot while deeper containers push above it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace korvendil::json::detail {

template <typename T>
class ScratchStack {
public:
    std::size_t size() const { return size_; }

    // A slot above the top. Slots are reused in the state their last user left
    // them in (moved from, normally), so the caller overwrites every part.
    T& push() {
        if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<T[]>(kBlock));
        T& slot = blocks_[size_ / kBlock][size_ % kBlock];
        ++size_;
        return slot;
    }

    T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }

    // Moves the slots [first, size) into `out`, in order, and pops them.
    template <typename List>
    void move_top_into(std::size_t first, List& out) {
        out.reserve(size_ - first);
        // One run per block: the slots of a block are contiguous.
        for (std::size_t i = first; i < size_;) {
            const std::size_t run = std::min(size_ - i, kBlock - i % kBlock);
            T* slots = &(*this)[i];
            out.insert(out.end(), std::make_move_iterator(slots), std::make_move_iterator(slots + run));
            i += run;
        }
        size_ = first;
    }

    // Pops down to `n` slots, releasing what the popped slots still hold (after
    // a refusal they hold partly read values).
    void pop_to(std::size_t n) {
        for (std::size_t i = n; i < size_; ++i) (*this)[i] = T{};
        size_ = n;
    }

    // Returns the storage of blocks beyond the first few, once the stack is empty.
    void trim(std::size_t keep_blocks) {
        if (size_ == 0 && blocks_.size() > keep_blocks) blocks_.resize(keep_blocks);
    }

private:
    static constexpr std::size_t kBlock = 256;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace korvendil::json::detail
