#pragma once
// The one operating-system query of the HUD outside asio, kept apart so that
// it can move with the other platform calls.
#include <cstddef>
#include <optional>

namespace quillon {

// The process's soft limit on open descriptors (RLIMIT_NOFILE) as it stands
// now; nullopt when there is none or it cannot be read.
[[nodiscard]] std::optional<std::size_t> open_descriptor_limit();

}  // namespace quillon
