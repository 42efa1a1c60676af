#pragma once
// A GSTIN, the 15 characters of a GST registration: the state's code (two
// digits, 01-38, 97 for the other territory, 99 for the centre's
// jurisdiction), the holder's PAN (five letters, four digits, a letter), the
// registration's number within that state and PAN (1-9 or A-Z), a
// letter or digit (Z for most), and a check character.
#include <optional>
#include <string_view>

namespace quillon::gst {

// The check character of a GSTIN's first 14 characters (upper-case letters
// and digits): the sum over them of each value (0-9, then A-Z as 10-35)
// times 1 or 2 by turns, taken as its two base-36 digits, brought up to a
// multiple of 36.
[[nodiscard]] char gstin_check_character(std::string_view first_fourteen);

// Why `text` is no GSTIN, or nullopt when it is one. Upper case only: a
// reader upper-cases what it was given before it asks.
[[nodiscard]] std::optional<std::string_view> gstin_fault(std::string_view text);

// The PAN inside a GSTIN (its characters 3-12).
[[nodiscard]] inline std::string_view pan_of(std::string_view gstin) { return gstin.substr(2, 10); }

}  // namespace quillon::gst
