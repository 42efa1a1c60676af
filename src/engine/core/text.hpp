#pragma once
// Text: a record's string field. It is set whole, never edited in place, so
// it needs no spare room and no small-string buffer: one pointer in the record, and one
// heap block (the length, then the bytes) when it is not empty. A tender of
// eight fields takes 64 bytes where std::string would take 256, which is
// what decides whether a million tenders fit beside their file's size.
//
// A loaded catalogue's texts do not each take a heap block: they lie back to
// back in a TextArena (text_arena.hpp), which the rows' owner keeps for as
// long as the rows. Such a Text borrows its block (the low bit of the pointer
// says so) and frees nothing; a copy of it owns its own block.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quillon {

class Text {
public:
    Text() noexcept = default;
    // Implicit: a field is set from any string.
    Text(std::string_view text) {
        if (!text.empty()) block_ = make_block(text);
    }
    Text(const char* text) : Text(std::string_view(text)) {}
    Text(const std::string& text) : Text(std::string_view(text)) {}
    Text(const Text& other) : Text(other.view()) {}
    Text(Text&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    Text& operator=(const Text& other) {
        if (this != &other) *this = Text(other);
        return *this;
    }
    Text& operator=(Text&& other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~Text() {
        if (!borrowed()) std::free(block_);
    }

    [[nodiscard]] std::size_t size() const noexcept {
        if (block_ == nullptr) return 0;
        std::uint32_t size = 0;
        std::memcpy(&size, block(), sizeof size);
        return size;
    }
    [[nodiscard]] bool empty() const noexcept { return block_ == nullptr; }
    [[nodiscard]] const char* data() const noexcept { return block_ == nullptr ? "" : block() + sizeof(std::uint32_t); }
    [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    [[nodiscard]] const char* begin() const noexcept { return data(); }
    [[nodiscard]] const char* end() const noexcept { return data() + size(); }
    [[nodiscard]] std::string_view substr(std::size_t position, std::size_t count = std::string_view::npos) const {
        return view().substr(position, count);
    }

    friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == b; }
    friend auto operator<=>(const Text& a, const Text& b) noexcept { return a.view() <=> b.view(); }

private:
    friend class TextArena;
    static constexpr std::uintptr_t kBorrowed = 1;

    static char* make_block(std::string_view text);
    // A Text of a block that an arena keeps, at an even address.
    static Text borrowing(char* block) noexcept {
        Text text;
        text.block_ = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(block) | kBorrowed);
        return text;
    }
    [[nodiscard]] bool borrowed() const noexcept { return (reinterpret_cast<std::uintptr_t>(block_) & kBorrowed) != 0; }
    [[nodiscard]] const char* block() const noexcept {
        return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(block_) & ~kBorrowed);
    }

    char* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Text& text);

// A text that a record may lack, which is not the same as an empty one (a
// closing date not given, against one given as ""). It reads as
// std::optional<Text> does; it is its own type because g++ 12 takes a moved
// std::optional<Text> for one read before it is set, a warning that stops
// the build.
class OptionalText {
public:
    OptionalText() noexcept = default;
    OptionalText(std::nullopt_t) noexcept {}
    explicit OptionalText(Text text) noexcept : text_(std::move(text)), present_(true) {}
    OptionalText(std::string_view text) : OptionalText(Text(text)) {}
    OptionalText(const char* text) : OptionalText(Text(text)) {}
    OptionalText(const std::string& text) : OptionalText(Text(text)) {}

    [[nodiscard]] bool has_value() const noexcept { return present_; }
    explicit operator bool() const noexcept { return present_; }
    // The text; empty when absent.
    const Text& operator*() const noexcept { return text_; }
    const Text* operator->() const noexcept { return &text_; }

    friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
        return a.present_ == b.present_ && a.text_ == b.text_;
    }
    friend bool operator==(const OptionalText& a, std::string_view b) noexcept { return a.present_ && a.text_ == b; }
    friend bool operator==(const OptionalText& a, const char* b) noexcept { return a == std::string_view(b); }
    friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.present_; }

private:
    Text text_;
    bool present_ = false;
};

}  // namespace quillon

template <>
struct fmt::formatter<quillon::Text> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const quillon::Text& text, Context& context) const {
        return fmt::formatter<std::string_view>::format(text.view(), context);
    }
};
