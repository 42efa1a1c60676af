#!/usr/bin/env bash
# Loads each route of the web HUD with wrk (one request per connection, as the
# server answers) and prints requests per second, p50/p99 latency, errors and
# the server's peak resident memory after each route.
#
# Usage: bench/hud_wrk.sh [path/to/quillon] [duration]
#   defaults: build/release/quillon and 10s. Build it first (make build).
# Load goes to 127.0.0.1 only, to a server this script starts on a free port
# and stops again by its pid.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${1:-$root/build/release/quillon}"
duration="${2:-10s}"
threads=2
connections=64

if ! command -v wrk >/dev/null 2>&1; then
  echo "hud_wrk: wrk is not installed; install it with: apt-get install wrk" >&2
  exit 1
fi
if [[ ! -x "$binary" ]]; then
  echo "hud_wrk: no quillon binary at $binary; build it first (make build) or pass its path" >&2
  exit 1
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$binary" ui -p 0 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!

port=""
for _ in $(seq 100); do
  port="$(sed -n 's|.*Web HUD live at http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/server.out")"
  [[ -n "$port" ]] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "hud_wrk: the server ended before serving:" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -n "$port" ]] || { echo "hud_wrk: no start line from the server" >&2; exit 1; }

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
LUA

peak_rss_mb() {
  awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$server_pid/status"
}

# Prints one table row from wrk's --latency report.
summarise() {
  local label="$1" report="$2"
  awk -v label="$label" -v rss="$(peak_rss_mb)" '
    /^Requests\/sec:/                 { rps = $2 }
    /^ +50%/                          { p50 = $2 }
    /^ +99%/                          { p99 = $2 }
    /requests in/                     { total = $1 }
    /^ +Socket errors:/               { gsub(",", ""); errors += $4 + $6 + $8 + $10 }
    /^ +Non-2xx or 3xx responses:/    { non2xx = $5 }
    END {
      printf "| %-35s | %9s | %10.0f | %9s | %9s | %6d | %7d | %11s |\n",
             label, total, rps, p50, p99, errors, non2xx, rss
    }' "$report"
}

echo "Web HUD under wrk: $threads threads, $connections connections, $duration per route, Connection: close"
echo "server: $binary on 127.0.0.1:$port (pid $server_pid), idle peak RSS $(peak_rss_mb) MB"
echo
echo "| route                               |  requests |      req/s |       p50 |       p99 | errors | non-2xx | peak RSS MB |"
echo "|-------------------------------------|-----------|------------|-----------|-----------|--------|---------|-------------|"
routes=("GET /" "GET /api/status" "GET /api/tenders" "GET /api/auctions" "POST /api/alert?id=GEM/2026/B/89410")
for route in "${routes[@]}"; do
  method="${route%% *}"
  path="${route#* }"
  script=()
  [[ "$method" == POST ]] && script=(-s "$work/post.lua")
  wrk -t"$threads" -c"$connections" -d"$duration" --latency -H "Connection: close" "${script[@]}" \
      "http://127.0.0.1:$port$path" >"$work/report.txt" 2>&1 || true
  summarise "$route" "$work/report.txt"
done

if ! kill -0 "$server_pid" 2>/dev/null; then
  echo "hud_wrk: the server died under load" >&2
  exit 1
fi
