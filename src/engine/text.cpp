/*
 * Keeps a non-empty text in one malloc'd block, its length ahead of its bytes, until the
 * destructor frees it.
 */
#include "text.hpp"

#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace quillon {

Text::Text(std::string_view text) {
    if (text.empty()) return;
    // Must precede the cast, which would silently drop a larger size's high bits.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a text field over 4 GiB");
    const auto size = static_cast<std::uint32_t>(text.size());
    // No terminator is stored: "abc" takes 4 + 3 = 7 bytes.
    block_ = static_cast<char*>(std::malloc(sizeof size + text.size()));
    if (block_ == nullptr) throw std::bad_alloc();
    std::memcpy(block_, &size, sizeof size);
    std::memcpy(block_ + sizeof size, text.data(), text.size());
}

Text::~Text() { std::free(block_); }

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

}  // namespace quillon
