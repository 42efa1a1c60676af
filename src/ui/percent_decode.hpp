#pragma once
// The one decoder of percent-escaped URL text, for the request's path and
// its query string alike.
#include <string>
#include <string_view>

namespace quillon::hud {

// What a "+" stands for: a space in a form-encoded query (what a search form
// and URLSearchParams send), itself anywhere else.
enum class Plus : bool { kept, space };

// Percent-escapes decoded as bytes, either case of hex digit; a "%" not
// followed by two hex digits is kept as it is, since the page sends ids raw
// and a raw id must survive decoding unchanged. The result need not be
// valid UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text, Plus plus);

}  // namespace quillon::hud
