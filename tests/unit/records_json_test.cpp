/*
 * Pins the JSON text of the engine's records, which come in two forms: a direct one in declaration
 * order and a value one with sorted keys. Literal texts fix both forms for the seed records and
 * for missing or non-finite fields. The hand-written value writers are then compared with the
 * generic writer run over to_value, so that one serves as the reference. The last tests take
 * records through an engine, first for the escaped texts of search answers and then for the seed
 * it starts with.
 */
#include "engine/records_json.hpp"

#include <cstdint>
#include <string>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine.hpp"
#include "text/json_tree.hpp"
#include "text/json_write.hpp"

namespace quillon {
namespace {

TEST(RecordsJson, DirectFormKeepsDeclarationOrder) {
    const Catalogue seed = seed_catalogue();
    const std::string tenders = direct_list(seed.tenders);
    // Searching backwards from position 0 can match only there, so this tests the beginning of the
    // text. The prefix runs into the second record to pin the bare comma between elements.
    EXPECT_EQ(tenders.rfind(
                  R"j([{"tender_id":"GEM/2026/B/89410","title":"Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant","ministry_dept":"Ministry of New and Renewable Energy (MNRE)","estimated_value_inr":85000000.0,"emd_amount_inr":1700000.0,"bid_end_date":"2026-11-20 15:00 IST","category":"Solar & Renewable Energy","location":"Rajasthan / National","portal":"GeM","verified_hash":"a4f89d318e209bf1a4c810"},{"tender_id":"CPPP/2026/IT/4412")j",
                  0),
              0u);
    EXPECT_EQ(tenders.back(), ']');
    EXPECT_NE(tenders.find(R"("estimated_value_inr":45000000.0)"), std::string::npos);

    EXPECT_EQ(direct_list(seed.auctions),
              R"j([{"property_id":"IBAPI-SBI-DEL-9081","bank_name":"State Bank of India (SAMB)","asset_type":"Industrial Manufacturing Plant & Land (4.5 Acres)","reserve_price_inr":42000000.0,"emd_inr":4200000.0,"auction_date":"2026-11-25 11:30 IST","city":"Faridabad Industrial Area, Haryana","discount_vs_market":"38% Below Circle Valuation"},{"property_id":"IBAPI-PNB-MUM-2214","bank_name":"Punjab National Bank","asset_type":"Commercial Office Floor (8,200 sq.ft)","reserve_price_inr":68000000.0,"emd_inr":6800000.0,"auction_date":"2026-12-02 12:00 IST","city":"Bandra Kurla Complex, Mumbai","discount_vs_market":"42% Discounted Liquidation"}])j");
    EXPECT_EQ(direct_list(std::vector<Tender>{}), "[]");
}

TEST(RecordsJson, ValueFormSortsKeys) {
    const Catalogue seed = seed_catalogue();
    // The same fields come out in another order here: bid_end_date leads, where the direct form
    // begins with tender_id. Whole amounts keep their ".0" in both forms.
    EXPECT_EQ(json_text::compact(to_value(seed.tenders[2])),
              R"j({"bid_end_date":"2026-11-15 14:00 IST","category":"Medical & Hospital Equipment","emd_amount_inr":900000.0,"estimated_value_inr":45000000.0,"location":"New Delhi","ministry_dept":"All India Institute of Medical Sciences (AIIMS)","portal":"GeM","tender_id":"GEM/2026/MED/1094","title":"Annual Procurement of Hospital ICU Monitors & Automated Ventilators","verified_hash":"bc441098ef320911aa"})j");
    EXPECT_EQ(json_text::compact(to_value(seed.auctions[1])),
              R"j({"asset_type":"Commercial Office Floor (8,200 sq.ft)","auction_date":"2026-12-02 12:00 IST","bank_name":"Punjab National Bank","city":"Bandra Kurla Complex, Mumbai","discount_vs_market":"42% Discounted Liquidation","emd_inr":6800000.0,"property_id":"IBAPI-PNB-MUM-2214","reserve_price_inr":68000000.0})j");
}

TEST(RecordsJson, NonFiniteMoneyIsNullAndTextIsEscaped) {
    Tender t;
    t.tender_id = "T\"1\n";
    t.estimated_value_inr = std::numeric_limits<double>::quiet_NaN();
    t.emd_amount_inr = 0.0;
    // An empty text has to be assigned, because a bid end date left unset is written as null.
    t.bid_end_date = "";
    std::string out;
    append_direct(out, t);
    // The first 60 characters end inside the key estimated_value_inr, just before the NaN amount.
    // The quote and the line break in the id each take two characters here.
    EXPECT_EQ(out.substr(0, 60), R"({"tender_id":"T\"1\n","title":"","ministry_dept":"","estimat)");
    EXPECT_NE(out.find(R"("estimated_value_inr":null,"emd_amount_inr":0.0,"bid_end_date":"")"), std::string::npos);
}

// What a tender does not know is null in both forms, and an empty text stays a text.
TEST(RecordsJson, WhatATenderDoesNotKnowIsNull) {
    Tender t;
    t.tender_id = "T-1";
    // Only one of the two amounts is set, so a number stands beside the null and the two cannot be
    // swapped unnoticed.
    t.emd_amount_inr = 5.0;
    std::string direct;
    append_direct(direct, t);
    EXPECT_NE(direct.find(R"("estimated_value_inr":null,"emd_amount_inr":5.0,"bid_end_date":null,"category":"")"),
              std::string::npos);
    const std::string value = json_text::compact(to_value(t));
    EXPECT_NE(value.find(R"("bid_end_date":null,"category":"","emd_amount_inr":5.0,"estimated_value_inr":null)"),
              std::string::npos);
}

// The results are written straight from the record; each must be what the
// generic writer makes of the value form, whatever the fields hold.
TEST(RecordsJson, ValueTextIsTheGenericWritersText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The rows hold what two number or text writers are likeliest to treat differently: control
    // characters, a non-ASCII sign, NaN and infinity, an exponent-sized amount, negative zero, and
    // a count too large for a signed integer.
    const std::vector<DispatchResult> dispatches = {
        {},
        {"DISPATCHED_IN_SUB_1_SECOND", "GEM/2026/B/89410", 85000000.0, "+919876543210", std::string(64, 'a'),
         "2026-11-20T09:30:00.123456789+00:00", 18},
        {"\"\\\n\x01\x7f", "\u20B9", nan, "a/b", "", "", UINT64_MAX},
        {"s", "t", -inf, "r", "m", "t", 0},
        {"s", "t", 1e21, "r", "m", "t", 1},
        {"s", "t", -0.0, "r", "m", "t", 1},
    };
    for (const DispatchResult& result : dispatches) {
        EXPECT_EQ(value_text(result), json_text::compact(to_value(result))) << result.tender_id;
    }
    // The last row's counts do not add up, which is fine here: only the text is compared, and the
    // writer takes the fields as they are.
    const std::vector<Reconciliation> reconciliations = {
        {},
        {"RECONCILIATION_COMPLETE", "x", 1000, 960, 40, 3.4},
        {"\t", "\u2028", UINT64_MAX, 0, 1, nan},
        {"a", "b", 1, 2, 3, 1e-7},
    };
    for (const Reconciliation& r : reconciliations) {
        EXPECT_EQ(value_text(r), json_text::compact(to_value(r))) << r.status;
    }
    std::vector<Tender> tenders = seed_catalogue().tenders;
    // These are positional initialisers, so a field added to or moved within Tender shifts the
    // values after it. The fourth and fifth are the amounts, and the sixth is a bid end date that
    // is present but empty.
    tenders.push_back(Tender{"\"\\\n\x01\x7f", "\u20B9", "\u2028", nan, -inf, "", "a/b", "\t", "", ""});
    tenders.push_back(Tender{"t", "", "", 1e21, -0.0, "", "", "", "", ""});
    for (const Tender& t : tenders) {
        std::string written;
        append_value(written, t);
        EXPECT_EQ(written, json_text::compact(to_value(t))) << t.tender_id;
    }
}

// What a search answer carries per tender, whether the engine made it just
// now, kept it, or made it again because the kept texts had reached their
// budget (a few more tenders than that budget holds).
TEST(RecordsJson, EscapedValueIsTheEscapedValueFormKeptOrNot) {
    Catalogue catalogue;
    // Each title has 64 KiB less one byte, and the rest of the record takes its text past 64 KiB.
    // Budget / 64 KiB + 8 such texts therefore exceed the budget even before escaping.
    const std::size_t tenders = kKeptValueBytes / (64 * 1024) + 8;
    for (std::size_t i = 0; i < tenders; ++i) {
        Tender t;
        t.tender_id = "T-" + std::to_string(i);
        // Each tender repeats one of four characters, so escaping is tested at size too. A quote
        // becomes two bytes in the record's JSON and four once that is quoted again; a line break
        // becomes two, then three.
        t.title = std::string(64 * 1024 - 1, "ab\"\n"[i % 4]);
        t.estimated_value_inr = static_cast<double>(i);
        catalogue.tenders.push_back(std::move(t));
    }
    // The catalogue is passed without a move because the loop below still builds the expected
    // texts from it, by the same positions.
    const EngineHandle engine = make_engine(catalogue);
    const Locked<Tender> rows = engine->tenders->lock();
    // The second round asks for every text again after the first has gone through more than the
    // budget holds, so an answer must not depend on what was kept.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < tenders; ++i) {
            std::string quoted;
            json_text::append_string(quoted, json_text::compact(to_value(catalogue.tenders[i])));
            // append_string puts quotes around its text, while escaped_value gives only what
            // stands between them, so the first and last characters are dropped before comparing.
            ASSERT_EQ(escaped_value(*engine, rows, i), quoted.substr(1, quoted.size() - 2))
                << "round " << round << ", tender " << i;
        }
    }
}

TEST(Engine, FreshEngineHoldsTheSeed) {
    const EngineHandle engine = make_engine();
    const auto tenders = list_tenders(*engine->tenders);
    // The sizes are asserted, not just expected, since the indexing that follows would run past
    // the end of a shorter list.
    ASSERT_EQ(tenders.size(), 3u);
    EXPECT_EQ(tenders[0].tender_id, "GEM/2026/B/89410");
    EXPECT_EQ(tenders[1].tender_id, "CPPP/2026/IT/4412");
    EXPECT_EQ(tenders[2].tender_id, "GEM/2026/MED/1094");
    const auto auctions = list_auctions(*engine->auctions);
    ASSERT_EQ(auctions.size(), 2u);
    EXPECT_EQ(auctions[0].property_id, "IBAPI-SBI-DEL-9081");
    EXPECT_EQ(auctions[1].property_id, "IBAPI-PNB-MUM-2214");
    EXPECT_EQ(list_customs(*engine->customs).size(), 1u);
    EXPECT_EQ(list_circle_rates(*engine->circle_rates).size(), 1u);
    EXPECT_EQ(list_gazette(*engine->gazette).size(), 1u);
    EXPECT_TRUE(engine->audit_spine->lock()->empty());
}

}  // namespace
}  // namespace quillon
