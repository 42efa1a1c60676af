/*
 * Asks getrlimit afresh on each call and caches nothing.
 */
#include "descriptor_limit.hpp"

#include <sys/resource.h>

namespace quillon {

std::optional<std::size_t> open_descriptor_limit() {
    rlimit limit{};
    // RLIM_INFINITY marks no limit, so it must not pass as a count.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quillon
