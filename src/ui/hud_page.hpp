#pragma once
// The dashboard page: one self-contained HTML document (styles and script
// inline, nothing else loaded), served whole for GET /. Its figures are
// written into the text; its only call back is the alert POST of each row.
#include <string_view>

namespace quillon::hud {

extern const std::string_view kHudPage;

}  // namespace quillon::hud
