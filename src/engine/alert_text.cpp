/*
 * Fills a fixed message template from one tender's fields.
 */
#include "alert_text.hpp"

#include <fmt/format.h>

namespace quillon {

// Rupees are divided by 100000 to give lakhs, so 2550000 prints as 25.50. Arguments fill the
// placeholders by position, so their order must follow the template's.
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

}  // namespace quillon
