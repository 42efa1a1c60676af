#pragma once
// TextArena: where a loaded catalogue's texts lie, back to back in a few
// large blocks, each the length and then the bytes as a Text's own block
// would be. A million tenders' eight texts would otherwise be eight million
// heap blocks, each with the allocator's own header and each a call that the
// load waits for; here a text costs its bytes, four for its length and at
// most one to keep the next block at an even address.
//
// The Texts made here borrow their blocks: they must not outlive the arena.
// Whoever holds the rows holds the arena too (LoadedRecords, Catalogue and
// the engine's tenders collection keep it beside them). Not thread-safe: one
// loading thread each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/text.hpp"
#include "platform/platform.hpp"
#include "text/byte_scan.hpp"

namespace quillon {

// The bytes to take for a block of `bytes`, a loader's rows or texts: from a
// mebibyte up, a size that lies in whole large pages
// (platform::large_page_block_bytes); below that as asked, since a few
// mebibytes for a small block would cost more than the faults they save.
[[nodiscard]] inline std::size_t block_bytes(std::size_t bytes) {
    constexpr std::size_t kLargeFrom = std::size_t{1} << 20;
    return bytes < kLargeFrom ? bytes : platform::large_page_block_bytes(bytes);
}

class TextArena {
public:
    TextArena() = default;
    // An arena whose first block takes about this many bytes: a loader that
    // knows how much text is coming starts with blocks large pages can back.
    explicit TextArena(std::size_t first_block_bytes) : first_block_bytes_(first_block_bytes) {}
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;

    static constexpr std::size_t kLargestBlockBytes = std::size_t{32} << 20;

    // A Text of these bytes, kept here. A short text that was made lately
    // is kept once: a catalogue names the same few hundred ministries,
    // places and categories again and again, and each text kept twice is
    // memory the system must clear and the load must write.
    // `unique` says the text cannot be one made before (a record's id), so
    // it is not looked for.
    [[nodiscard]] Text make(std::string_view text, bool unique = false) {
        if (text.empty()) return Text();
        Recent* recent = nullptr;
        std::uint64_t hash = 0;
        if (!unique && text.size() <= kShortText) {
            hash = byte_scan::hash(text);
            recent = &recent_[hash % kRecentTexts];
            // The hash first: a text that differs is then told apart without
            // reading the other's block, which is seldom in the cache.
            if (recent->block != nullptr && recent->hash == hash) {
                std::uint32_t size = 0;
                std::memcpy(&size, recent->block, sizeof size);
                if (size == text.size() && byte_scan::same(recent->block + sizeof size, text.data(), text.size())) {
                    return Text::borrowing(recent->block);
                }
            }
        }
        if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a text field over 4 GiB");
        const std::size_t need = (sizeof(std::uint32_t) + text.size() + 1) & ~std::size_t{1};
        if (static_cast<std::size_t>(end_ - next_) < need) next_block(need);
        char* block = next_;
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(block, &size, sizeof size);
        std::memcpy(block + sizeof size, text.data(), text.size());
        next_ += need;
        if (recent != nullptr) *recent = Recent{hash, block};
        return Text::borrowing(block);
    }

private:
    // Each block twice the last, from a small one for a small catalogue up to
    // blocks that the allocator maps straight from the system, untouched,
    // so that large pages can back them, and few enough that keeping the
    // list costs nothing.
    static constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
    // The texts looked for: by their hash, the last of each slot made; few
    // enough to stay in the cache.
    static constexpr std::size_t kShortText = 96;
    static constexpr std::size_t kRecentTexts = 4096;

    struct Free {
        void operator()(char* block) const noexcept { std::free(block); }
    };
    struct Block {
        std::unique_ptr<char, Free> bytes;
        std::size_t size = 0;
    };

    void next_block(std::size_t need) {
        const std::size_t next_size =
            blocks_.empty() ? first_block_bytes_ : std::min(blocks_.back().size * 2, kLargestBlockBytes);
        const std::size_t size = block_bytes(std::max(need, next_size));
        std::unique_ptr<char, Free> bytes(static_cast<char*>(std::malloc(size)));
        if (bytes == nullptr) throw std::bad_alloc();
        platform::prefer_large_pages(bytes.get(), size);
        char* const start = bytes.get();
        blocks_.push_back(Block{std::move(bytes), size});
        next_ = start;
        end_ = start + size;
    }

    std::size_t first_block_bytes_ = kFirstBlockBytes;
    std::vector<Block> blocks_;
    struct Recent {
        std::uint64_t hash = 0;
        char* block = nullptr;  // none yet
    };
    std::unique_ptr<Recent[]> recent_ = std::make_unique<Recent[]>(kRecentTexts);
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// A record's text field (a Text or a std::string) of these bytes: kept in
// the arena when there is one and the field is a Text; `is_id` for the
// record's id, which no other record shares.
template <class Value>
Value text_value(std::string_view text, TextArena* arena, bool is_id) {
    if constexpr (std::is_same_v<Value, Text>) {
        if (arena != nullptr) return arena->make(text, is_id);
    }
    return Value(text);
}

}  // namespace quillon
