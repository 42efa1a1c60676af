#pragma once
#include <string>
#include <string_view>

namespace quillon {

// The text with each control character shown as a visible escape, so that
// text read from a catalogue file cannot drive the terminal it is printed
// on: LF, CR and tab as \n, \r and \t, the other C0 characters and DEL as
// \xHH, the C1 characters (U+0080..U+009F, which some terminals obey as
// well) as \u0080..\u009f, and the bidirectional embeddings, overrides and
// isolates (U+202A..U+202E, U+2066..U+2069), which would reorder what
// follows them, as \u202a..\u2069. Everything else is kept as it is, a
// backslash too: the escapes stand out in text that has none, and doubling
// every backslash would change names that hold one. Bytes that are not UTF-8
// are shown as \xHH.
[[nodiscard]] std::string visible(std::string_view text);

}  // namespace quillon
