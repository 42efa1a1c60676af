// How the engine's costs grow with its data: search time per tender over
// catalogues of 10 to 100,000 synthetic tenders, dispatch time at spine
// lengths up to 1,000,000, and heap bytes per audit-spine entry.
// Run: build/release/bench/quillon_scaling_bench (under a minute; make bench runs it).
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "engine/audit/dispatch.hpp"
#include "engine/core/engine.hpp"
#include "engine/search/search.hpp"

namespace quillon {
namespace {

constexpr const char* kTenderId = "GEM/2026/B/89410";
constexpr const char* kRecipient = "+919876543210";

// Rows shaped like the seed catalogue's (lengths of the same order), one in
// ten about solar power, values spread over 0.1 to 25 crore so the budget
// filter keeps some and drops some.
Tender synthetic_tender(std::size_t i) {
    static constexpr const char* kSubjects[] = {
        "Grid-Tied Solar Power Plant", "CCTV Surveillance & Edge Analytics", "Hospital ICU Monitors",
        "Road Resurfacing & Drainage",  "Data Centre Cooling Upgrade",       "School Furniture Supply",
        "Water Treatment Chemicals",     "Railway Signalling Cables",        "Police Patrol Vehicles",
        "Office Stationery Rate Contract",
    };
    static constexpr const char* kCategories[] = {
        "Solar & Renewable Energy", "IT Infrastructure & Security", "Medical & Hospital Equipment",
        "Civil Works",               "IT Infrastructure & Security", "Education Supplies",
        "Utilities",                 "Railways",                     "Vehicles",
        "Office Supplies",
    };
    const std::size_t kind = i % 10;
    return Tender{
        fmt::format("SYN/2026/{:07}", i),
        fmt::format("Supply, Installation & AMC of {} (lot {})", kSubjects[kind], i),
        "Ministry of Synthetic Procurement (MSP)",
        static_cast<double>(1000000 + (i * 7919) % 250000000),
        static_cast<double>(20000 + (i * 104729) % 5000000),
        "2026-11-20 15:00 IST",
        kCategories[kind],
        i % 3 == 0 ? "Rajasthan / National" : "New Delhi",
        i % 2 == 0 ? "GeM" : "CPPP",
        fmt::format("{:022x}", i * 2654435761u),
    };
}

EngineHandle engine_with_tenders(std::size_t count) {
    Catalogue catalogue = seed_catalogue();
    catalogue.tenders.clear();
    catalogue.tenders.reserve(count);
    for (std::size_t i = 0; i < count; ++i) catalogue.tenders.push_back(synthetic_tender(i));
    return make_engine(std::move(catalogue));
}

// Heap bytes handed out and not yet freed, arena and mmap'ed chunks alike.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void dispatch_many(SentinelEngine& engine, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto result = dispatch_alert(engine, kTenderId, kRecipient);
        if (!result) throw std::runtime_error(result.error().message);
    }
}

void BM_SearchPerTender(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const EngineHandle engine = engine_with_tenders(count);
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = search_tenders(*engine->tenders, "solar", 1000000.0);
        found = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["tenders"] = static_cast<double>(count);
    state.counters["matches"] = static_cast<double>(found);
    // Inverted rate: seconds per tender scanned, which should stay flat if search is linear.
    state.counters["time_per_tender"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchPerTender)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One pre-filled engine per length, kept across runs: filling a million
// entries takes seconds, and Google Benchmark calls the function several times.
SentinelEngine& engine_with_spine(std::size_t length) {
    static std::map<std::size_t, EngineHandle> engines;
    EngineHandle& engine = engines[length];
    if (!engine) {
        engine = make_engine();
        dispatch_many(*engine, length);
    }
    return *engine;
}

void BM_DispatchAtSpineLength(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    SentinelEngine& engine = engine_with_spine(length);
    // Earlier runs appended entries; cutting them keeps every run starting at
    // `length` with a valid chain, since a prefix of the chain is a chain.
    engine.audit_spine->lock()->resize(length);
    for (auto _ : state) {
        auto result = dispatch_alert(engine, kTenderId, kRecipient);
        benchmark::DoNotOptimize(result);
    }
    state.counters["spine_at_start"] = static_cast<double>(length);
}
// A fixed count keeps the spine within one capacity step of `length` at
// 100,000 and 1,000,000, so the figure is the steady cost, not a reallocation.
BENCHMARK(BM_DispatchAtSpineLength)->Arg(0)->Arg(100000)->Arg(1000000)->Iterations(20000)->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);

void BM_SpineBytesPerEntry(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    double bytes_per_entry = 0;
    double capacity_bytes_per_entry = 0;
    for (auto _ : state) {
        const EngineHandle engine = make_engine();
        const std::size_t before = heap_in_use();
        dispatch_many(*engine, entries);
        const std::size_t after = heap_in_use();
        bytes_per_entry = static_cast<double>(after - before) / static_cast<double>(entries);
        capacity_bytes_per_entry =
            static_cast<double>(engine->audit_spine->lock()->capacity() * sizeof(AuditEntry)) / static_cast<double>(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["bytes_per_entry"] = bytes_per_entry;
    // The vector's own slots (sizeof(AuditEntry) each, plus unused capacity);
    // the rest of bytes_per_entry is the strings' heap blocks.
    state.counters["slot_bytes_per_entry"] = capacity_bytes_per_entry;
}
BENCHMARK(BM_SpineBytesPerEntry)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
