// Engine hot paths. Run: build/release/bench/quillon_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include "dispatch.hpp"
#include "reconcile.hpp"
#include "search.hpp"
#include "verification.hpp"

namespace quillon {
namespace {

void BM_DispatchAlert(benchmark::State& state) {
    const EngineHandle engine = make_engine();
    for (auto _ : state) {
        auto result = dispatch_alert(*engine, "GEM/2026/B/89410", "+919876543210");
        benchmark::DoNotOptimize(result);
    }
    state.counters["spine_entries"] = static_cast<double>(engine->audit_spine->lock()->size());
}
BENCHMARK(BM_DispatchAlert);

void BM_SearchTenders(benchmark::State& state, const char* query, double min_value) {
    const EngineHandle engine = make_engine();
    for (auto _ : state) {
        auto found = search_tenders(*engine->tenders, query, min_value);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK_CAPTURE(BM_SearchTenders, solar, "Solar", 1000000.0);
BENCHMARK_CAPTURE(BM_SearchTenders, empty_query, "", 0.0);
BENCHMARK_CAPTURE(BM_SearchTenders, no_match, "zzz", 0.0);
BENCHMARK_CAPTURE(BM_SearchTenders, unicode_query, "\u0394\u0395\u039B\u0397\u0399", 0.0);

void BM_ReconcileGst(benchmark::State& state) {
    std::uint64_t count = 1200;
    for (auto _ : state) {
        auto result = reconcile_gst(count++);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ReconcileGst);

void BM_VerifyServices(benchmark::State& state) {
    const EngineHandle engine = make_engine();
    for (auto _ : state) {
        auto report = verify_services(*engine);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_VerifyServices);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
