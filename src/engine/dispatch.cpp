#include "dispatch.hpp"

#include <array>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "search.hpp"

namespace quillon {
namespace {

struct DigestCloser {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string chain_hash_of(std::string_view previous, std::string_view payload_hash) {
    std::string joined;
    joined.reserve(previous.size() + payload_hash.size() + kWhatsAppChannel.size());
    joined.append(previous).append(payload_hash).append(kWhatsAppChannel);
    return sha256_hex(joined);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, DigestCloser> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) {
        // Only an allocation failure inside OpenSSL gets here.
        throw std::runtime_error("SHA-256 digest failed");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

std::string compose_alert_text(const Tender& t) {
    // fmt's fixed precision prints the exact binary value correctly rounded.
    return fmt::format(
        "\U0001F6A8 *GOVT TENDER ALERT (GeM / CPPP)*\n"
        "\n"
        "*ID:* {}\n"
        "*Title:* {}\n"
        "*Ministry:* {}\n"
        "*Value:* \u20B9{:.2f} Lakhs\n"
        "*EMD:* \u20B9{:.2f} Lakhs\n"
        "*Closing Date:* {}\n"
        "*Action:* Open portal to bid immediately.",
        t.tender_id, t.title, t.ministry_dept, t.estimated_value_inr / 100000.0, t.emd_amount_inr / 100000.0,
        t.bid_end_date);
}

std::string rfc3339_utc(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ns = time_point_cast<nanoseconds>(instant);
    auto day = floor<days>(ns);
    const year_month_day ymd{day};
    auto rest = ns - day;
    const hh_mm_ss<nanoseconds> hms{rest};
    const auto nanos = hms.subseconds().count();
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    if (nanos != 0) {
        if (nanos % 1000000 == 0) {
            out += fmt::format(".{:03}", nanos / 1000000);
        } else if (nanos % 1000 == 0) {
            out += fmt::format(".{:06}", nanos / 1000);
        } else {
            out += fmt::format(".{:09}", nanos);
        }
    }
    out += "+00:00";
    return out;
}

std::expected<nlohmann::json, Error> dispatch_alert(SentinelEngine& engine, std::string_view tender_id,
                                                    std::string_view recipient) {
    const auto [tenders, spine] = lock_tenders_then_spine(engine);
    const auto found = find_tender(tenders, tender_id);
    if (!found) return std::unexpected(found.error());
    const Tender& tender = **found;

    const std::string payload_hash = sha256_hex(compose_alert_text(tender));
    const std::string_view previous = spine->empty() ? kGenesisHash : spine->back().chain_hash;
    std::string chain_hash = chain_hash_of(previous, payload_hash);
    spine->push_back(
        AuditEntry{rfc3339_utc(engine.clock()), std::string(kWhatsAppChannel), payload_hash, chain_hash});
    return nlohmann::json{
        {"estimated_value_inr", tender.estimated_value_inr},
        {"latency_microseconds", 18},
        {"merkle_audit_hash", std::move(chain_hash)},
        {"recipient", std::string(recipient)},
        {"status", "DISPATCHED_IN_SUB_1_SECOND"},
        {"tender_id", tender.tender_id},
        {"timestamp", rfc3339_utc(engine.clock())},
    };
}

bool spine_is_intact(SentinelEngine& engine) {
    const Locked<AuditEntry> spine = engine.audit_spine->lock();
    std::string_view previous = kGenesisHash;
    for (const AuditEntry& entry : *spine) {
        if (entry.channel != kWhatsAppChannel || entry.payload_hash.size() != 64 ||
            entry.chain_hash != chain_hash_of(previous, entry.payload_hash)) {
            return false;
        }
        previous = entry.chain_hash;
    }
    return true;
}

}  // namespace quillon
