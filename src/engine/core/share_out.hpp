#pragma once
// Work shared out between the processors: the quick load's parts, the plain
// search's runs of rows.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace quillon {

// The threads worth starting for work that keeps each one busy.
[[nodiscard]] inline std::size_t processor_count() {
    // Asked once: each asking is a call into the system.
    static const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    return count;
}

// Calls work(k) for each k below `count`, on up to `threads` threads (the
// caller's among them) that each take the next k in turn, so that a thread
// the system slows holds up no more than its current k. A thread the system
// will not start leaves its share to the others. work must not throw.
template <class Work>
void share_out(std::size_t count, std::size_t threads, Work work) {
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < count;) work(k);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(threads, count); ++t) {
        try {
            helpers.emplace_back(take);
        } catch (const std::system_error&) {
            break;
        }
    }
    take();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace quillon
