#pragma once
// The dashboard page made from the catalogue itself: for a loaded catalogue
// or a search, where the fixed page would show rows that are not there.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.hpp"
#include "ui/hud_query.hpp"

namespace quillon::hud {

// At most this many rows, and no row added once the rows' text passes
// kPageRowBytes (one row always), so the page stays under 1 MiB.
inline constexpr std::size_t kPageRows = 100;
inline constexpr std::size_t kPageRowBytes = 900'000;

// The positions of the tenders that scan and MCP find for `q` and `min`. A
// text search uses the engine's kept lower-cased fields, as MCP does; a
// search by value alone needs no text, and does not make them.
[[nodiscard]] std::vector<std::size_t> matching_positions(SentinelEngine& engine, std::string_view q, double min);

// `text` escaped for HTML text and for a quoted attribute value.
[[nodiscard]] std::string html_escape(std::string_view text);

// `text` escaped for the inside of a quoted JavaScript string (either quote):
// backslash, quotes, "<", control characters, U+2028 and U+2029.
[[nodiscard]] std::string js_string_escape(std::string_view text);

// The page for the tenders that `query` matches (q and min; its window is
// the first kPageRows), with statistic cards counting the whole catalogue.
// Each catalogue text stands escaped in a <bdi> of its own, so that one with
// bidirectional controls or right-to-left letters reorders nothing around it.
[[nodiscard]] std::string render_page(SentinelEngine& engine, const ListQuery& query);

}  // namespace quillon::hud
