// Engine hot paths. Run: build/release/bench/quillon_bench --benchmark_repetitions=5
#include <malloc.h>

#include <benchmark/benchmark.h>

#include "engine/audit/dispatch.hpp"
#include "engine/reconcile.hpp"
#include "engine/search/search.hpp"
#include "engine/verification.hpp"
#include "mcp/mcp_handler.hpp"
#include "ui/http_handler.hpp"

namespace quillon {
namespace {

// Times the engine's dispatch, search, reconcile and verification calls, then the MCP and HUD
// handlers, with Google Benchmark. Outside the memory benchmark, set-up stands before the state
// loop and is not timed, so one engine serves a whole run and keeps what earlier iterations left
// in it. The dispatch benchmark's spine therefore grows as it runs, and its final length is
// reported beside the time. Results go to DoNotOptimize so that the compiler cannot drop the work
// that made them.
void BM_DispatchAlert(benchmark::State& state) {
    const EngineHandle engine = make_engine();
    for (auto _ : state) {
        auto result = dispatch_alert(*engine, "GEM/2026/B/89410", "+919876543210");
        benchmark::DoNotOptimize(result);
    }
    state.counters["spine_entries"] = static_cast<double>(engine->audit_spine->lock()->size());
}
BENCHMARK(BM_DispatchAlert);

// What one more spine entry costs in memory: the entry itself plus whatever it
// owns on the heap. The vector is reserved first so that its growth slack is
// not counted against the entries.
void BM_SpineBytesPerEntry(benchmark::State& state) {
    constexpr std::size_t kEntries = 10000;
    double bytes_per_entry = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const EngineHandle engine = make_engine();
        engine->audit_spine->lock()->reserve(kEntries);
        const auto before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (std::size_t i = 0; i < kEntries; ++i) {
            auto result = dispatch_alert(*engine, "GEM/2026/B/89410", "+919876543210");
            benchmark::DoNotOptimize(result);
        }
        state.PauseTiming();
        // The engine is still alive and each dispatch result is already destroyed, so the
        // difference is heap that the new entries keep.
        const auto owned = static_cast<double>(mallinfo2().uordblks - before);
        // The slots were reserved before the first reading, so their size is added by hand:
        // 2,000,000 owned bytes over 10,000 entries would add 200 to sizeof(AuditEntry).
        bytes_per_entry = sizeof(AuditEntry) + owned / kEntries;
        state.ResumeTiming();
    }
    state.counters["bytes_per_entry"] = bytes_per_entry;
}
// The count is fixed because one iteration already makes 10,000 dispatches; each overwrites the
// figure, so the counter shows the last one's.
BENCHMARK(BM_SpineBytesPerEntry)->Iterations(3);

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
// Five Greek capitals, two bytes each in UTF-8, so the query is 10 bytes with no ASCII in it.
BENCHMARK_CAPTURE(BM_SearchTenders, unicode_query, "\u0394\u0395\u039B\u0397\u0399", 0.0);

void BM_ReconcileGst(benchmark::State& state) {
    std::uint64_t count = 1200;
    for (auto _ : state) {
        // The argument changes on each pass (1200, 1201, ...), so no two iterations of a run ask
        // for the same count.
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

// One request line through the MCP handler, as the server loop hands it over.
void BM_McpHandleLine(benchmark::State& state, const char* line) {
    const EngineHandle engine = make_engine();
    for (auto _ : state) {
        auto response = mcp::handle_line(*engine, line);
        benchmark::DoNotOptimize(response);
    }
}
// Adjacent raw literals join into one string with nothing between them, so the request stays a
// single line without a line feed.
BENCHMARK_CAPTURE(BM_McpHandleLine, search,
                  R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tender_search",)"
                  R"("arguments":{"query":"solar","min_value_inr":1000000}}})");
BENCHMARK_CAPTURE(BM_McpHandleLine, dispatch,
                  R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"tender_dispatch_whatsapp",)"
                  R"("arguments":{"tender_id":"GEM/2026/B/89410","phone":"+919876543210"}}})");
BENCHMARK_CAPTURE(BM_McpHandleLine, tools_list, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");

// One request through the HUD's responder, as a connection hands it over.
void BM_HudRespond(benchmark::State& state, const char* request) {
    // Built once, outside the loop, so the cost of constructing the engine and the responder is
    // not in the time per request.
    const hud::Responder responder(make_engine(), 7575);
    for (auto _ : state) {
        auto reply = responder.respond(request);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK_CAPTURE(BM_HudRespond, page, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
BENCHMARK_CAPTURE(BM_HudRespond, status, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
BENCHMARK_CAPTURE(BM_HudRespond, tenders, "GET /api/tenders HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
BENCHMARK_CAPTURE(BM_HudRespond, auctions, "GET /api/auctions HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
BENCHMARK_CAPTURE(BM_HudRespond, not_found, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

}  // namespace
}  // namespace quillon

// Supplies main, which reads the --benchmark flags and runs what the macros above registered
// before main began.
BENCHMARK_MAIN();
