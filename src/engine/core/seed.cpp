/*
 * Supplies the built-in catalogue that the engine's constructor falls back on when it is given
 * none. Rows are filled by position, so their values must follow the member order in records.hpp;
 * swapping two neighbours of the same type would still compile.
 */
#include "engine/core/engine.hpp"

namespace quillon {

Catalogue seed_catalogue() {
    Catalogue c;
    // The two amounts are the estimated value, then the EMD, here 2% of it: 85000000 gives
    // 1700000.
    c.tenders = {
        {"GEM/2026/B/89410", "Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant",
         "Ministry of New and Renewable Energy (MNRE)", 85000000.0, 1700000.0, "2026-11-20 15:00 IST",
         "Solar & Renewable Energy", "Rajasthan / National", "GeM", "a4f89d318e209bf1a4c810"},
        {"CPPP/2026/IT/4412", "Turnkey CCTV Surveillance & AI Edge Facial Recognition for 12 Central Prisons",
         "Ministry of Home Affairs (MHA)", 142000000.0, 2840000.0, "2026-11-28 17:00 IST",
         "IT Infrastructure & Security", "Delhi NCR", "CPPP", "98cb110023a4b981cd32"},
        {"GEM/2026/MED/1094", "Annual Procurement of Hospital ICU Monitors & Automated Ventilators",
         "All India Institute of Medical Sciences (AIIMS)", 45000000.0, 900000.0, "2026-11-15 14:00 IST",
         "Medical & Hospital Equipment", "New Delhi", "GeM", "bc441098ef320911aa"},
    };
    // Reserve price comes before EMD, which is a tenth of it in both rows: 42000000 gives 4200000.
    c.auctions = {
        {"IBAPI-SBI-DEL-9081", "State Bank of India (SAMB)", "Industrial Manufacturing Plant & Land (4.5 Acres)",
         42000000.0, 4200000.0, "2026-11-25 11:30 IST", "Faridabad Industrial Area, Haryana",
         "38% Below Circle Valuation"},
        {"IBAPI-PNB-MUM-2214", "Punjab National Bank", "Commercial Office Floor (8,200 sq.ft)", 68000000.0,
         6800000.0, "2026-12-02 12:00 IST", "Bandra Kurla Complex, Mumbai", "42% Discounted Liquidation"},
    };
    c.customs = {
        {"MSCU9814201", "BOE-DEL-2026-88194", "INNSA1 (Nhava Sheva Sea)", "OOC Issued (Out of Charge)", 124500.0,
         false},
    };
    // The premium is a stored figure, not computed here, so it must be changed along with the
    // rates: (145000 - 78000) / 78000 is about 85.9%.
    c.circle_rates = {
        {"Okhla Industrial Area Phase-III", "New Delhi", "Delhi", 78000.0, 145000.0, 85.89},
    };
    c.gazette = {
        {"RBI/2026-27/NOTIF-42", "Reserve Bank of India",
         "Mandatory Tokenized Digital Sovereign Guarantees for Public Sector Contracts", "2026-12-31", "CRITICAL"},
    };
    return c;
}

}  // namespace quillon
