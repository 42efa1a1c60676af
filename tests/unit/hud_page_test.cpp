// The dashboard page text: UTF-8, and self-contained. What its buttons do is
// checked in a real browser (tests/browser).
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/core/engine.hpp"
#include "text/utf8.hpp"
#include "ui/hud_page.hpp"
#include "ui/hud_render.hpp"

namespace quillon::hud {
namespace {

// Every byte but a continuation byte (10xxxxxx) starts a character; 0 when
// the text is not UTF-8 at all.
std::size_t count_code_points(std::string_view text) {
    if (!is_valid_utf8(text)) return 0;
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(HudPage, IsUtf8WithMultiByteCharacters) {
    const std::size_t characters = count_code_points(kHudPage);
    ASSERT_GT(characters, 0u) << "the page is not valid UTF-8";
    // Content-Length must count bytes; the page is where the two differ.
    EXPECT_GT(kHudPage.size(), characters);
}

TEST(HudPage, LoadsNothingFromElsewhere) {
    for (std::string_view reference : {"http:", "https:", "//", "src=", "href=", "<link", "@import", "url("}) {
        // "//" would also catch a protocol-relative URL; the script has no comments.
        if (reference == "//") {
            EXPECT_EQ(kHudPage.find("\"//"), std::string_view::npos);
            EXPECT_EQ(kHudPage.find("'//"), std::string_view::npos);
            continue;
        }
        EXPECT_EQ(kHudPage.find(reference), std::string_view::npos) << reference;
    }
}

// The id that reads as "H08GEM/2026/B/1" wherever its override is obeyed.
constexpr std::string_view kDisguisedId = "H08\u202e1/B/6202/MEG";

// What a tender does not know is a dash in its cell.
TEST(HudPage, WhatATenderDoesNotKnowIsADash) {
    Catalogue catalogue = seed_catalogue();
    Tender unknown = catalogue.tenders.front();
    unknown.tender_id = "OCDS-1";
    unknown.estimated_value_inr = std::nullopt;
    unknown.emd_amount_inr = std::nullopt;
    unknown.bid_end_date = std::nullopt;
    catalogue.tenders = {catalogue.tenders.front(), unknown};
    const EngineHandle engine = make_engine(catalogue);
    const std::string page = render_page(*engine, {});
    EXPECT_NE(page.find("<td><strong>₹8.50 Cr</strong></td>\n                    <td>₹17.00 L</td>\n"
                        "                    <td><bdi>2026-11-20 15:00 IST</bdi></td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td><strong>\u2014</strong></td>\n                    <td>\u2014</td>\n"
                        "                    <td>\u2014</td>"),
              std::string::npos);
}

// A page made from a loaded catalogue shows each of its texts in an isolate
// of its own, so a text holding a bidirectional control (or right-to-left
// letters) cannot reorder the cells and rows around it.
TEST(HudPage, EachCatalogueTextIsIsolatedInItsCell) {
    Catalogue catalogue = seed_catalogue();
    Tender disguised = catalogue.tenders.front();
    disguised.tender_id = std::string(kDisguisedId);
    disguised.title = "Solar \u202epumps & <b>panels</b>";
    disguised.ministry_dept = "\u2067\u0648\u0632\u0627\u0631\u0629";
    disguised.bid_end_date = "2026-12-01\u202d 15:00";
    catalogue.tenders.insert(catalogue.tenders.begin() + 1, disguised);
    const EngineHandle engine = make_engine(catalogue);
    const std::string page = render_page(*engine, {});

    EXPECT_NE(page.find("<td><strong style=\"color: var(--cyan);\"><bdi>" + std::string(kDisguisedId) +
                        "</bdi></strong></td>\n                    <td><bdi>Solar \u202epumps &amp; &lt;b&gt;panels"
                        "&lt;/b&gt;</bdi></td>\n                    <td><bdi>\u2067\u0648\u0632\u0627\u0631\u0629"
                        "</bdi></td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td><bdi>2026-12-01\u202d 15:00</bdi></td>"), std::string::npos);
    const auto count = [&](std::string_view text) {
        std::size_t n = 0;
        for (std::size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++n;
        return n;
    };
    // Four texts in each of the four rows; the amounts are the page's own.
    EXPECT_EQ(count("<bdi>"), 16u);
    EXPECT_EQ(count("</bdi>"), 16u);
    // Outside the script's strings (the alert button's id), every control
    // stands inside an isolate.
    std::string shown = page;
    for (std::size_t at; (at = shown.find("onclick=\"")) != std::string::npos;) {
        shown.erase(at, shown.find('"', at + 9) + 1 - at);
    }
    std::size_t controls = 0;
    for (const std::string_view control : {"\u202e", "\u2067", "\u202d"}) {
        for (std::size_t at = shown.find(control); at != std::string::npos; at = shown.find(control, at + 1)) {
            const std::size_t open = shown.rfind("<bdi>", at);
            EXPECT_NE(open, std::string::npos) << at;
            EXPECT_GT(shown.find("</bdi>", open), at) << "a control after its isolate ends, at " << at;
            ++controls;
        }
    }
    EXPECT_EQ(controls, 4u);
}

}  // namespace
}  // namespace quillon::hud
