#pragma once
// Console reports: banner, scan report, daemon screen. All write whole lines
// to standard output; none has an error result (a gone reader ends output quietly).
#include <cstdint>
#include <string_view>

#include "engine.hpp"

namespace quillon {

void print_banner();
// Searches once (taking and releasing the tenders lock), then prints the copies.
void run_scan(SentinelEngine& engine, std::string_view query, double min_value);
void print_daemon_screen(std::uint16_t port);

}  // namespace quillon
