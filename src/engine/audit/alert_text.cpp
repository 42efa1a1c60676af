#include "engine/audit/alert_text.hpp"

#include <iterator>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace quillon {
namespace {

// Lakhs, or a dash for an amount the tender does not know; into a buffer of
// the caller's, so that a dispatch still formats without the heap.
std::string_view lakhs(const std::optional<double>& rupees, fmt::memory_buffer& text) {
    if (!rupees) return "\u2014";
    fmt::format_to(fmt::appender(text), "\u20B9{:.2f} Lakhs", *rupees / 100000.0);
    return {text.data(), text.size()};
}

template <class Out>
Out format_alert_text(Out out, const Tender& t) {
    fmt::memory_buffer value;
    fmt::memory_buffer emd;
    // fmt's fixed precision prints the exact binary value correctly rounded.
    return fmt::format_to(out,
                          "\U0001F6A8 *GOVT TENDER ALERT (GeM / CPPP)*\n"
                          "\n"
                          "*ID:* {}\n"
                          "*Title:* {}\n"
                          "*Ministry:* {}\n"
                          "*Value:* {}\n"
                          "*EMD:* {}\n"
                          "*Closing Date:* {}\n"
                          "*Action:* Open portal to bid immediately.",
                          t.tender_id, t.title, t.ministry_dept, lakhs(t.estimated_value_inr, value),
                          lakhs(t.emd_amount_inr, emd), t.bid_end_date ? t.bid_end_date->view() : "\u2014");
}

}  // namespace

std::string compose_alert_text(const Tender& t) {
    std::string out;
    format_alert_text(std::back_inserter(out), t);
    return out;
}

Sha256Digest alert_text_digest(const Tender& t) {
    // The seed alerts are about 420 bytes: they fit the buffer's inline 500,
    // so a dispatch formats without touching the heap.
    fmt::memory_buffer text;
    format_alert_text(fmt::appender(text), t);
    return sha256(std::string_view(text.data(), text.size()));
}

}  // namespace quillon
