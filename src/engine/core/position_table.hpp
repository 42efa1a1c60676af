#pragma once
// A set of positions in a list kept elsewhere, found by their items' hashes:
// the id table of a catalogue being loaded, the distinct texts of the search
// index. At a million items a set of strings would cost more than the items
// themselves; this table holds eight bytes a slot, the top half of the
// item's hash beside its position. It is placed by those bits, so growing it
// never reads an item, and a probe reads one only when they agree (almost
// every item is new, and each item read is a cache miss). Positions below
// 2^32 - 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon {

class PositionTable {
public:
    // The position whose item `is_it(position)` says is the one hashed
    // `hash`; when there is none, `next` (the position the caller gives the
    // new item) is taken into the table and none is returned.
    template <class IsIt>
    std::optional<std::size_t> find_or_add(std::size_t hash, std::size_t next, IsIt is_it) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t tag = static_cast<std::uint64_t>(hash) & ~kPositionBits;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = (tag >> 32) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                slots_[i] = tag | (next + 1);
                ++count_;
                return std::nullopt;
            }
            if ((slots_[i] & ~kPositionBits) != tag) continue;
            const std::size_t position = (slots_[i] & kPositionBits) - 1;
            if (is_it(position)) return position;
        }
    }

private:
    static constexpr std::uint64_t kPositionBits = 0xFFFFFFFFu;

    void grow() {
        std::vector<std::uint64_t> old(std::max<std::size_t>(64, slots_.size() * 2), 0);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0) continue;
            std::size_t i = (slot >> 32) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<std::uint64_t> slots_;  // the hash's top half, then position + 1; 0 when free
    std::size_t count_ = 0;
};

}  // namespace quillon
