#pragma once
// Catalogue records. Money is float64 rupees everywhere; only display texts
// show lakhs. Dates are display text: nothing parses or compares them.
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/core/text.hpp"
#include "text/sha256.hpp"

namespace quillon {

struct Tender {
    Text tender_id;
    Text title;
    Text ministry_dept;
    double estimated_value_inr = 0.0;
    double emd_amount_inr = 0.0;
    Text bid_end_date;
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
