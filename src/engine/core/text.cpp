/*
 * Builds the owned block behind a non-empty Text, its length and then its bytes, and streams a
 * Text through its view.
 */
#include "engine/core/text.hpp"

#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace quillon {

char* Text::make_block(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a text field over 4 GiB");
    const auto size = static_cast<std::uint32_t>(text.size());
    auto* block = static_cast<char*>(std::malloc(sizeof size + text.size()));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    // No terminator follows the bytes, so a reader must go by the stored length.
    std::memcpy(block + sizeof size, text.data(), text.size());
    return block;
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

}  // namespace quillon
