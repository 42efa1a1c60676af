#pragma once

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace quillon::timing {

// A cost bound compares two paths over the same input in the same run. A
// shared machine (a CI runner, Wine) stalls either one at random, so each
// path is timed several times, the two taken in turn, and each keeps its
// quickest round: a stall lengthens a round, it never shortens one.
template <typename Fast, typename Plain>
std::pair<double, double> best_seconds_in_turn(Fast&& fast, Plain&& plain, int rounds = 5) {
    const auto seconds = [](auto&& run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double best_fast = std::numeric_limits<double>::infinity();
    double best_plain = best_fast;
    for (int i = 0; i < rounds; ++i) {
        best_fast = std::min(best_fast, seconds(fast));
        best_plain = std::min(best_plain, seconds(plain));
    }
    return {best_fast, best_plain};
}

}  // namespace quillon::timing
