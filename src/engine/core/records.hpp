#pragma once
// Catalogue records. Money is float64 rupees everywhere; only display texts
// show lakhs. Dates are display text: nothing parses or compares them.
//
// A tender read from someone else's data may lack its value, its EMD or its
// closing date: those are optional, and every form that shows them says
// "unknown" in its own way (null, an empty field, a dash).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/text.hpp"
#include "text/sha256.hpp"

namespace quillon {

struct Tender {
    Text tender_id;
    Text title;
    Text ministry_dept;
    std::optional<double> estimated_value_inr;
    std::optional<double> emd_amount_inr;
    OptionalText bid_end_date;
    Text category;
    Text location;
    Text portal;
    Text verified_hash;
};

struct BankAuction {
    std::string property_id;
    std::string bank_name;
    std::string asset_type;
    double reserve_price_inr = 0.0;
    double emd_inr = 0.0;
    std::string auction_date;
    std::string city;
    std::string discount_vs_market;
};

struct CustomsEntry {
    std::string container_no;
    std::string boe_number;
    std::string port;
    std::string status;
    double amount_inr = 0.0;
    bool flagged = false;
};

struct CircleRate {
    std::string locality;
    std::string city;
    std::string state;
    double circle_rate_inr = 0.0;
    double market_rate_inr = 0.0;
    double market_premium_pct = 0.0;
};

struct GazetteNotice {
    std::string notice_id;
    std::string issuer;
    std::string subject;
    std::string date;
    std::string severity;
};

// Whether a tender passes a search's minimum value. One whose value is not
// known passes only a minimum of 0 or less: it is shown, as the user asked
// for no minimum, but never as reaching one.
inline bool reaches(const Tender& tender, double min_value) {
    return tender.estimated_value_inr.value_or(0.0) >= min_value;
}

// The only channel alerts go out on; its name is part of every chain hash.
enum class AuditChannel : std::uint8_t { whatsapp_dispatch };

// One spine entry holds the facts, not their texts: the spine grows by one
// entry per dispatch for the life of the process, and the texts (hex digests,
// RFC 3339 time, channel name) are rendered only when asked (audit_spine.hpp).
struct AuditEntry {
    Sha256Digest payload_hash{};
    Sha256Digest chain_hash{};
    std::chrono::system_clock::time_point timestamp{};
    AuditChannel channel = AuditChannel::whatsapp_dispatch;
};

}  // namespace quillon
