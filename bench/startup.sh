#!/usr/bin/env bash
# Start-to-finish time and peak memory of the one-shot commands, and the
# verification time that `quillon test` reports about itself.
# Usage: bench/startup.sh [path/to/quillon]   (needs hyperfine: apt-get install hyperfine)
set -euo pipefail
bin="${1:-build/release/quillon}"
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 1; }

for args in "--version" "scan" "test"; do
  hyperfine --runs 20 --warmup 3 --export-json /tmp/quillon-startup.json -N "$bin $args" >/dev/null
  median_ms=$(python3 -c 'import json; r = json.load(open("/tmp/quillon-startup.json"))["results"][0]; print("%.2f" % (r["median"] * 1000))')
  rss_kb=$(/usr/bin/time -v "$bin" $args 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/{print $2}')
  printf '%-10s median %8s ms   peak RSS %6.1f MB\n' "$args" "$median_ms" "$(echo "$rss_kb/1024" | bc -l)"
done

micros=()
for _ in $(seq 20); do
  micros+=("$("$bin" test | sed -n 's/.*Verified in \([0-9]*\) .*/\1/p')")
done
printf 'quillon test total_latency_micros over 20 runs: median %s (all: %s)\n' \
  "$(printf '%s\n' "${micros[@]}" | sort -n | sed -n '10p')" "${micros[*]}"
