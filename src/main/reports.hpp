#pragma once
// Console reports: banner, scan report, daemon screen. All write whole lines
// to standard output; none has an error result (a gone reader ends output quietly).
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/engine.hpp"
#include "engine/verification.hpp"
#include "main/cli.hpp"
#include "main/console.hpp"

namespace quillon {

void print_banner();
// Searches once and prints the matches as `scan` asks: the report (its
// catalogue texts with control characters made visible; the count line
// gives every match, the rows at most `limit`), or the matching tenders alone
// as JSON or CSV. Holds the tenders lock while it prints; output goes out
// in pieces, never built whole.
void run_scan(SentinelEngine& engine, const ScanCommand& scan);
void print_daemon_screen(std::uint16_t port);
// The dashboard's start lines, naming the port it listens on.
void print_hud_start_lines(std::uint16_t port);

// "[SUCCESS] All 8 Services Verified in 245 µs (0.245 ms)." from a report.
[[nodiscard]] std::string success_line(const VerificationReport& report);

// Where report lines go: standard output, or a test's collector.
using LineSink = std::function<void(std::string_view)>;

// Writes the start line, verifies, then the success line and the PASSED
// lines. After a failure nothing more is written; the failure is returned
// for main to report.
[[nodiscard]] std::expected<void, VerificationFailure> run_verification(SentinelEngine& engine,
                                                                        const LineSink& out = console::out_line);

}  // namespace quillon
