#!/usr/bin/env bash
# Throughput and peak memory of `quillon mcp`: pipes request lines through one
# server process (tools/call tender_search, every tenth line a dispatch that
# grows the audit spine) and checks that every request got its answer.
# Usage: bench/mcp_throughput.sh [path/to/quillon] [requests]   (default 100000)
# Needs GNU time (scripts/install-deps --bench).
set -euo pipefail
bin="${1:-build/release/quillon}"
requests="${2:-100000}"
[[ -x /usr/bin/time ]] || { echo "GNU time is missing: scripts/install-deps --bench" >&2; exit 1; }
[[ -x "$bin" ]] || { echo "no binary at $bin (build it first, Release)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

awk -v n="$requests" 'BEGIN {
  for (i = 1; i <= n; i++) {
    if (i % 10 == 0)
      printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"tools/call\",\"params\":{\"name\":\"tender_dispatch_whatsapp\",\"arguments\":{\"tender_id\":\"GEM/2026/B/89410\",\"phone\":\"+919876543210\"}}}\n", i
    else
      printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"tools/call\",\"params\":{\"name\":\"tender_search\",\"arguments\":{\"query\":\"solar\",\"min_value_inr\":1000000}}}\n", i
  }
}' >"$work/requests.jsonl"

start=$EPOCHREALTIME
cat "$work/requests.jsonl" | /usr/bin/time -v -o "$work/time.txt" "$bin" mcp >"$work/responses.jsonl"
end=$EPOCHREALTIME

answered=$(wc -l <"$work/responses.jsonl")
dispatched=$(grep -c 'DISPATCHED_IN_SUB_1_SECOND' "$work/responses.jsonl" || true)
if [[ "$answered" -ne "$requests" || "$dispatched" -ne $((requests / 10)) ]]; then
  echo "expected $requests answers with $((requests / 10)) dispatches, got $answered with $dispatched" >&2
  exit 1
fi

rss_kb=$(awk -F': ' '/Maximum resident set size/{print $2}' "$work/time.txt")
awk -v n="$requests" -v s="$start" -v e="$end" -v rss="$rss_kb" -v bytes="$(wc -c <"$work/responses.jsonl")" 'BEGIN {
  secs = e - s
  printf "requests      %d (%d dispatches)\n", n, n / 10
  printf "wall time     %.3f s\n", secs
  printf "throughput    %.0f requests/s\n", n / secs
  printf "output        %.1f MB\n", bytes / 1048576
  printf "peak RSS      %.1f MB\n", rss / 1024
}'
