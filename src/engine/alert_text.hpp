#pragma once
#include <string>

#include "records.hpp"

namespace quillon {

// The WhatsApp alert text: lines joined by LF, no final LF, lakhs with two
// correctly rounded decimals.
[[nodiscard]] std::string compose_alert_text(const Tender& tender);

}  // namespace quillon
