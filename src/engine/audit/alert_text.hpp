#pragma once
#include <string>

#include "engine/core/records.hpp"
#include "text/sha256.hpp"

namespace quillon {

// The WhatsApp alert text: lines joined by LF, no final LF, lakhs with two
// correctly rounded decimals.
[[nodiscard]] std::string compose_alert_text(const Tender& tender);

// sha256(compose_alert_text(tender)), without putting the text on the heap.
[[nodiscard]] Sha256Digest alert_text_digest(const Tender& tender);

}  // namespace quillon
