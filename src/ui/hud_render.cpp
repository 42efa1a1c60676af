/*
 * Builds the dashboard page as one string by splicing catalogue data into the fixed page kHudPage.
 * render_page asks matching_positions which tenders fit the query, then writes, in page order, the
 * shared head, fresh statistic cards, a search form, the table rows and the shared script. The
 * shared pieces are cut out between literal markers, so a marker has to match the page's text
 * exactly, indentation and line breaks included. Text from the catalogue or the request passes
 * through html_escape on its way in, and an id placed inside the script call goes through
 * js_string_escape first.
 */
#include "ui/hud_render.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/search/search.hpp"
#include "ui/hud_page.hpp"

namespace quillon::hud {
namespace {

// The parts of the fixed page the made page shares, cut from it so that
// its head and styles are written once.
std::string_view page_between(std::string_view from, std::string_view to) {
    // An empty `from` means the page's beginning and an empty `to` its end. The `to` marker itself
    // is left out, and it is searched for only after `start`, so an earlier occurrence does not
    // count.
    const std::size_t start = from.empty() ? 0 : kHudPage.find(from);
    const std::size_t end = to.empty() ? kHudPage.size() : kHudPage.find(to, start);
    return kHudPage.substr(start, end - start);
}

constexpr std::string_view kStatsStart = "        <div class=\"stats-grid\">";
constexpr std::string_view kFixedCardsStart = "            <div class=\"card\">\n                <div class=\"card-label\">Alert Latency";
constexpr std::string_view kTabsStart = "        <div class=\"tabs\">";
constexpr std::string_view kRowsStart = "                <tr>\n                    <td><strong";
constexpr std::string_view kScriptStart = "    <script>";

// 25,000,000 rupees give "2.50" here, and 250,000 give "2.50" in lakhs.
std::string crores(double rupees) { return fmt::format("{:.2f}", rupees / 1e7); }
std::string lakhs(double rupees) { return fmt::format("{:.2f}", rupees / 1e5); }

// An amount in its unit, or a dash for one the tender does not know.
std::string money_cell(const std::optional<double>& rupees, std::string (*in_unit)(double), std::string_view unit) {
    // Only a missing amount becomes the dash; a known zero prints as 0.00 with its unit.
    if (!rupees) return "\u2014";
    return fmt::format("₹{} {}", in_unit(*rupees), unit);
}

// A catalogue text for a cell, escaped and isolated: a text that holds
// bidirectional controls (an override in an id) or right-to-left letters
// reorders only itself, never the text around it.
void append_cell_text(std::string& out, std::string_view text) {
    out.append("<bdi>").append(html_escape(text)).append("</bdi>");
}

void append_row(std::string& out, const Tender& t) {
    out.append("                <tr>\n                    <td><strong style=\"color: var(--cyan);\">");
    append_cell_text(out, t.tender_id);
    out.append("</strong></td>\n                    <td>");
    append_cell_text(out, t.title);
    out.append("</td>\n                    <td>");
    append_cell_text(out, t.ministry_dept);
    out.append("</td>\n                    <td><strong>")
        .append(money_cell(t.estimated_value_inr, crores, "Cr"))
        .append("</strong></td>\n                    <td>")
        .append(money_cell(t.emd_amount_inr, lakhs, "L"))
        .append("</td>\n                    <td>");
    if (t.bid_end_date) {
        append_cell_text(out, *t.bid_end_date);
    } else {
        out.append("\u2014");
    }
    // The JavaScript escape must run first. The id A'B becomes A\'B, then A\&#39;B in the
    // attribute; the browser turns that back into A\'B, which the script reads as A'B.
    out.append("</td>\n                    <td><button class=\"btn-alert\" onclick=\"testAlert('")
        // A JavaScript string inside an attribute: the browser undoes the
        // HTML escapes before the script sees the string's.
        .append(html_escape(js_string_escape(t.tender_id)))
        .append("')\">WhatsApp Alert</button></td>\n                </tr>\n");
}

}  // namespace

std::vector<std::size_t> matching_positions(SentinelEngine& engine, std::string_view q, double min) {
    // The temporary lock lasts until the search has returned its positions, and is released with
    // this statement.
    if (q.empty()) return search_tender_positions(engine.tenders->lock(), q, min);
    return search_tender_positions(engine, q, min);
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the source, so the "&" of an escape just written is not escaped again. The
    // characters replaced are all ASCII, which leaves multi-byte UTF-8 intact.
    for (const char c : text) {
        switch (c) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            case '\'': out.append("&#39;"); break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string js_string_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative
        // and count as control characters below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (u < 0x20 || c == '<' || c == '>' || u == 0x7F) {
            out.append(fmt::format("\\u{:04X}", u));
        } else if (u == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line in older JavaScript.
            out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
            // Together with the loop's own step this passes all three bytes of the sequence.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string render_page(SentinelEngine& engine, const ListQuery& query) {
    const std::vector<std::size_t> found = matching_positions(engine, query.q, query.min);
    const std::size_t auctions = engine.auctions->lock()->size();
    // Held until the page is built, since the total, the rows and the count read from it. The
    // auctions lock above is already released by now.
    const Locked<Tender> tenders = engine.tenders->lock();
    double total = 0.0;
    // A tender without an estimate adds nothing to the total, though it is still counted in the
    // card.
    for (const Tender& t : *tenders) total += t.estimated_value_inr.value_or(0.0);

    std::string rows;
    std::size_t shown = 0;
    for (const std::size_t position : found) {
        // Tested before a row is added, so the last row may overshoot: at 899,000 bytes a
        // 2,000-byte row still goes in, and the next is not.
        if (shown == kPageRows || (shown > 0 && rows.size() > kPageRowBytes)) break;
        append_row(rows, (*tenders)[position]);
        ++shown;
    }

    std::string out(page_between("", kStatsStart));
    out.append(kStatsStart).append("\n");
    out.append(fmt::format(
        "            <div class=\"card\">\n"
        "                <div class=\"card-label\">Live Active Tenders</div>\n"
        "                <div class=\"card-val\" style=\"color: var(--emerald);\">{} Tenders</div>\n"
        "                <div class=\"card-sub\">₹{} Cr Total Value</div>\n"
        "            </div>\n"
        "            <div class=\"card\">\n"
        "                <div class=\"card-label\">Bank NPA Auctions</div>\n"
        "                <div class=\"card-val\" style=\"color: var(--gold);\">{} Properties</div>\n"
        "            </div>\n",
        tenders->size(), crores(total), auctions));
    out.append(page_between(kFixedCardsStart, kTabsStart));
    out.append("        <form class=\"tabs\" method=\"get\" action=\"/\">\n")
        .append("            <input name=\"q\" placeholder=\"Search tenders\" value=\"")
        .append(html_escape(query.q))
        .append("\">\n            <input name=\"min\" placeholder=\"Minimum value (₹)\" value=\"")
        .append(html_escape(query.min_text))
        .append("\">\n            <button class=\"tab-btn\" type=\"submit\">Search</button>\n        </form>\n");
    // With 250 found and 100 shown this reads "250 tenders match; the first 100 are shown"; with
    // none found it is "0 tenders match" and no suffix.
    out.append(fmt::format("        <p class=\"card-sub\" id=\"matches\">{} {}{}</p>\n\n", found.size(),
                           found.size() == 1 ? "tender matches" : "tenders match",
                           shown == found.size() ? std::string()
                           : shown == 1       ? std::string("; the first is shown")
                                              : fmt::format("; the first {} are shown", shown)));
    // Stops just before the fixed page's first row, so its own rows are dropped and the made ones
    // take their place.
    out.append(page_between(kTabsStart, kRowsStart));
    out.append(rows);
    out.append("            </tbody>\n        </table>\n    </div>\n\n");
    std::string script(page_between(kScriptStart, ""));
    constexpr std::string_view raw = "'/api/alert?id=' + id";
    // Catalogue ids may hold characters that mean something in a query string: unencoded, A&B
    // would arrive as the id A and a second parameter B. If the text is not in the script, the
    // script goes out unchanged.
    if (const std::size_t at = script.find(raw); at != std::string::npos) {
        script.replace(at, raw.size(), "'/api/alert?id=' + encodeURIComponent(id)");
    }
    out.append(script);
    return out;
}

}  // namespace quillon::hud
