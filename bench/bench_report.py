"""The pure half of the benchmark harness: reading the tools' reports and
turning measured figures into the RESULTS.md table. Nothing here starts a
process or touches a file, so every rule can be tested on plain strings
(bench/tests/test_bench_report.py); bench/run_bench.py does the running."""

from __future__ import annotations

import json
import math
import re
import statistics
from dataclasses import dataclass

HUD_ROUTES = ("/", "/api/status", "/api/tenders")

# figure key, figure, before, target: fixed texts, the goals the work is judged by.
FIGURES = (
    ("hud_rps",
     "HUD requests/s, `Connection: close`, wrk 2 threads 64 connections, `/`, `/api/status`, `/api/tenders`",
     "0.59–0.69 × nginx 1.22 serving the same bytes (22k vs 32–37k req/s)",
     "≥ 1.0 × nginx on each route"),
    ("hud_latency",
     "HUD p50 latency under that load",
     "2.1–2.3 ms vs nginx 0.7–0.9 ms",
     "≤ nginx's p50; p99 ≤ nginx's"),
    ("status_beside_list",
     "`GET /api/status` p99, one new connection at a time, while another client downloads the whole "
     "`GET /api/tenders` of 100,000 tenders in a loop",
     "+131 to +168 ms (p99 0.24–0.70 ms alone, 131–169 ms beside: each download holds the event loop); "
     "nginx +1.1 to +3.4 ms",
     "≤ the p99 with nothing else going on + 5 ms"),
    ("list_download",
     "wall time of one whole `GET /api/tenders` of 100,000 tenders (curl, median), quillon's ÷ nginx's "
     "serving the same bytes (below 1 is faster than nginx)",
     "2.5–4.2 × nginx's time (78–135 vs 28–38 ms for 39.5 MB)",
     "≤ 1.0 × nginx's time"),
    ("mcp_rate",
     "MCP lines/s through a pipe (tender_search, a dispatch every tenth line)",
     "88,800 vs 29,500 for a TypeScript SDK server = 3.0 ×",
     "≥ 20 × the TypeScript SDK server"),
    ("mcp_rss",
     "MCP peak RSS under that load",
     "10.6 MB vs 157 MB",
     "≤ 1/10 of the peer's"),
    ("test_latency",
     "`quillon test` `total_latency_micros` (median of 30)",
     "about 1,060 µs",
     "≤ 100 µs"),
    ("startup",
     "`quillon --version`, `quillon scan` wall time (hyperfine, same run as `/bin/true`)",
     "2.8 × `/bin/true`",
     "≤ 1.2 × `/bin/true`"),
    ("dispatch",
     "`dispatch_alert` (Google Benchmark median)",
     "3.7 µs",
     "≤ 1 µs"),
    ("spine_bytes",
     "memory per audit-spine entry",
     "about 354 bytes",
     "≤ 100 bytes"),
    ("audit_rate",
     "alerts/s with `--audit-log`, wrk 2 threads 64 connections POST `/api/alert`, the log on a real disk",
     "no durable log",
     "≥ 5 × SQLite (WAL, synchronous=FULL, one transaction per alert) on the same disk, and "
     "≥ 0.5 × min(quillon without a log, 64 ÷ that disk's median fdatasync)"),
    ("audit_latency",
     "one client's alert p50 with `--audit-log`, wrk 1 connection",
     "0.40 ms (fdatasync median 0.21 ms)",
     "≤ the p50 without a log + 1.5 × the disk's median fdatasync"),
    ("audit_one_client",
     "one client's alerts/s with `--audit-log`, beside SQLite's one writer (WAL, synchronous=FULL, one "
     "transaction per alert) on the same disk",
     "1,735 vs SQLite 4,551 (fdatasync median 0.21 ms)",
     "≥ 0.9 × the ceiling of one flush per alert: 1 ÷ (1 ÷ one client's rate without a log + the disk's median "
     "fdatasync)"),
    ("audit_clients",
     "alerts/s with `--audit-log` at 16 and at 64 connections",
     "16: 7,029 vs 24,082 without a log (0.29 ×); 64: 18,795 vs 29,850 (0.63 ×)",
     "≥ 0.6 × quillon without a log at the same number of connections, at each"),
    ("audit_verify",
     "`quillon audit verify` of a 1,000,000-entry log",
     "no such command",
     "≤ 2 × `sha256sum` of the same file"),
    ("ocds_load",
     "wall time of loading 200,000 OCDS compiled releases (`--catalogue FILE scan`), as JSON Lines and as one "
     "release package, against jq's pass over the JSON Lines picking out five fields of each",
     "no OCDS reader",
     "each ≤ 1/10 of jq's time"),
    ("ocds_rss",
     "peak RSS of those two loads",
     "no OCDS reader",
     "each ≤ 1.5 × the load of the same tenders in quillon's own JSON Lines"),
    ("ocds_csv",
     "wall time of loading the same tenders as a flattened OCDS CSV (columns named by OCDS paths)",
     "no OCDS reader",
     "≤ 1.5 × the load of quillon's own CSV of the same tenders"),
    ("gst_reconcile",
     "wall time of `quillon gst reconcile` of a purchase register against a GSTR-2B, 200,000 documents each, "
     "against Python's `json.load` of the 2B alone (a Python sort-and-join of both, for the record)",
     "2.33 s vs json.load 1.65 s (1.41 ×), 238 MB",
     "≤ json.load's time"),
)

_DURATION_MS = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0, "h": 3600000.0}


def duration_ms(text: str) -> float:
    """wrk's latency text ("812.00us", "2.10ms", "1.02s", "1.00m") in milliseconds."""
    match = re.fullmatch(r"\s*([0-9]+(?:\.[0-9]+)?)(us|ms|s|m|h)\s*", text)
    if not match:
        raise ValueError(f"not a wrk duration: {text!r}")
    return float(match.group(1)) * _DURATION_MS[match.group(2)]


@dataclass
class WrkRun:
    requests: int
    rps: float
    p50_ms: float
    p99_ms: float
    socket_errors: int
    non_2xx: int


def parse_wrk(report: str) -> WrkRun:
    """The figures of one `wrk --latency` report; raises when a figure is missing,
    so a run that failed to load the server never reads as a slow one."""
    def find(pattern: str) -> str:
        match = re.search(pattern, report, re.MULTILINE)
        if not match:
            raise ValueError(f"wrk report has no match for {pattern!r}:\n{report}")
        return match.group(1)

    errors = 0
    match = re.search(r"^\s*Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", report,
                      re.MULTILINE)
    if match:
        errors = sum(int(g) for g in match.groups())
    non_2xx = re.search(r"^\s*Non-2xx or 3xx responses: (\d+)", report, re.MULTILINE)
    return WrkRun(
        requests=int(find(r"^\s*(\d+) requests in ")),
        rps=float(find(r"^Requests/sec:\s*([0-9.]+)")),
        p50_ms=duration_ms(find(r"^\s*50%\s+(\S+)")),
        p99_ms=duration_ms(find(r"^\s*99%\s+(\S+)")),
        socket_errors=errors,
        non_2xx=int(non_2xx.group(1)) if non_2xx else 0,
    )


def percentile(values, share: float) -> float:
    """The nearest-rank percentile: a value that was measured, so the p99 of a
    few hundred probes is one of the slowest few rather than a blend of them."""
    ordered = sorted(values)
    if not ordered or not 0 < share <= 100:
        raise ValueError(f"no {share}th percentile of {len(ordered)} values")
    return ordered[max(0, math.ceil(share / 100 * len(ordered)) - 1)]


def latency_summary(ms: list[float]) -> dict:
    return {"count": len(ms), "p50_ms": percentile(ms, 50), "p99_ms": percentile(ms, 99), "max_ms": max(ms)}


@dataclass
class ReplyHead:
    status: int
    content_length: int
    head_bytes: int  # up to and including the blank line


MAX_HEAD_BYTES = 65536


def reply_head(data: bytes) -> ReplyHead | None:
    """The status and Content-Length of an HTTP/1.1 reply's head, or None while
    the head has not all arrived."""
    end = data.find(b"\r\n\r\n")
    if end < 0:
        if len(data) > MAX_HEAD_BYTES:
            raise ValueError("no end of the reply's head in its first 64 KiB")
        return None
    lines = data[:end].decode("latin-1").split("\r\n")
    status = re.fullmatch(r"HTTP/1\.[01] (\d{3})(?: .*)?", lines[0])
    if not status:
        raise ValueError(f"not an HTTP status line: {lines[0]!r}")
    lengths = [line.split(":", 1)[1].strip() for line in lines[1:]
               if line.split(":", 1)[0].strip().lower() == "content-length"]
    if len(lengths) != 1 or not lengths[0].isdigit():
        raise ValueError(f"the reply needs one Content-Length, it has {lengths!r}")
    return ReplyHead(int(status.group(1)), int(lengths[0]), end + 4)


def check_reply(data: bytes, status: int) -> None:
    """Raises unless data is one whole reply of that status: a reply cut short
    or answered with an error must not count as a fast one."""
    head = reply_head(data)
    if head is None:
        raise ValueError(f"the reply ended inside its head after {len(data)} bytes")
    if head.status != status:
        raise ValueError(f"status {head.status}, not {status}")
    body = len(data) - head.head_bytes
    if body != head.content_length:
        raise ValueError(f"a body of {body} bytes where Content-Length is {head.content_length}")


def verified_micros(output: str) -> int:
    """The figure `quillon test` prints on its success line ("Verified in 1060 µs")."""
    match = re.search(r"Verified in (\d+) \u00b5s", output)
    if not match:
        raise ValueError(f"no 'Verified in N µs' line in:\n{output}")
    return int(match.group(1))


def time_v_max_rss_kb(report: str) -> int:
    """Peak resident set size from GNU time's -v report, in KiB."""
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
    if not match:
        raise ValueError("no 'Maximum resident set size' in the time -v report")
    return int(match.group(1))


def proc_vm_hwm_kb(status: str) -> int:
    """VmHWM (peak resident set) from a /proc/PID/status text, in KiB."""
    match = re.search(r"^VmHWM:\s+(\d+) kB", status, re.MULTILINE)
    if not match:
        raise ValueError("no VmHWM line in the status text")
    return int(match.group(1))


def hyperfine_medians(export: dict) -> dict[str, float]:
    """Median seconds per command from hyperfine's --export-json document."""
    return {r["command"]: r["median"] for r in export["results"]}


def benchmark_aggregate(export: dict, run_name: str, aggregate: str = "median") -> dict:
    """One aggregate row (median, mean, ...) of a Google Benchmark JSON report."""
    for row in export["benchmarks"]:
        if row.get("run_name") == run_name and row.get("aggregate_name") == aggregate:
            return row
    raise KeyError(f"no {aggregate} of {run_name} in the benchmark report")


def benchmark_rows(export: dict, prefix: str) -> list[dict]:
    """Plain (non-aggregate) rows whose name starts with prefix, in report order."""
    return [r for r in export["benchmarks"]
            if r["name"].startswith(prefix) and r.get("run_type", "iteration") == "iteration"]


def to_micros(value: float, unit: str) -> float:
    return value * {"ns": 0.001, "us": 1.0, "ms": 1000.0, "s": 1e6}[unit]


def median(values) -> float:
    values = list(values)
    if not values:
        raise ValueError("median of nothing")
    return statistics.median(values)


def thousands(value: float) -> str:
    return f"{value:,.0f}"


def kilo(value: float) -> str:
    return f"{value / 1000:.1f}k"


def mib(kb: float) -> str:
    return f"{kb / 1024:.1f} MB"


@dataclass
class Row:
    figure: str
    before: str
    target: str
    measured: str
    met: bool | None  # None: not measured in this run

    def met_text(self) -> str:
        return {True: "yes", False: "no", None: "not measured"}[self.met]


def _hud_rps(hud: dict) -> tuple[str, bool]:
    parts, met = [], True
    for route in HUD_ROUTES:
        q, n = hud[route]["quillon"], hud[route]["nginx"]
        ratio = q["rps"] / n["rps"]
        met = met and ratio >= 1.0
        parts.append(f"`{route}` {ratio:.2f} × ({kilo(q['rps'])} vs {kilo(n['rps'])})")
    return "; ".join(parts), met


def _hud_latency(hud: dict) -> tuple[str, bool]:
    parts, met = [], True
    for route in HUD_ROUTES:
        q, n = hud[route]["quillon"], hud[route]["nginx"]
        met = met and q["p50_ms"] <= n["p50_ms"] and q["p99_ms"] <= n["p99_ms"]
        parts.append(f"`{route}` p50 {q['p50_ms']:.2f} vs {n['p50_ms']:.2f} ms, "
                     f"p99 {q['p99_ms']:.2f} vs {n['p99_ms']:.2f} ms")
    return "; ".join(parts), met


def _mcp_rate(mcp: dict) -> tuple[str, bool]:
    q, p = mcp["quillon"]["lines_per_s"], mcp["peer"]["lines_per_s"]
    ratio = q / p
    return f"{thousands(q)} vs {thousands(p)} = {ratio:.1f} ×", ratio >= 20.0


def _mcp_rss(mcp: dict) -> tuple[str, bool]:
    q, p = mcp["quillon"]["peak_rss_kb"], mcp["peer"]["peak_rss_kb"]
    return f"{mib(q)} vs {mib(p)} (1/{p / q:.1f})", q * 10 <= p


def _test_latency(figures: dict) -> tuple[str, bool]:
    micros = figures["median"]
    return f"{thousands(micros)} µs (median of {len(figures['runs'])})", micros <= 100


def _startup(figures: dict) -> tuple[str, bool]:
    true_s = figures["/bin/true"]
    # Ratios paired within each round when the rounds gave them.
    ratios = figures.get("ratios") or {name: figures[name] / true_s for name in ("--version", "scan")}
    text = (f"`--version` {ratios['--version']:.1f} ×, `scan` {ratios['scan']:.1f} × "
            f"({figures['--version'] * 1000:.2f} / {figures['scan'] * 1000:.2f} vs {true_s * 1000:.2f} ms)")
    return text, all(r <= 1.2 for r in ratios.values())


def _dispatch(figures: dict) -> tuple[str, bool]:
    # CPU time decides: on a shared 2-core machine the wall clock mostly
    # measures the other builds' turns on the cores.
    cpu, real = figures["cpu_us"], figures["real_us"]
    return f"{cpu:.2f} µs CPU ({real:.2f} µs wall)", cpu <= 1.0


def _spine_bytes(figures: dict) -> tuple[str, bool]:
    per_entry = figures["bytes_per_entry"]
    return f"{per_entry:.0f} bytes (heap growth over {thousands(figures['entries'])} dispatches)", per_entry <= 100


def one_flush_ceiling(plain_rps: float, sync_s: float) -> float:
    """Alerts/s of one client when each alert waits for a flush of its own:
    the time of an alert without a log, plus one fdatasync."""
    return 1 / (1 / plain_rps + sync_s)


# The log appends, so "the disk's fdatasync" of the targets is the append probe's.
def _sync_s(audit: dict) -> float:
    return audit["fdatasync_ms"]["append"]["median"] / 1000


def _at(audit: dict, server: str, connections: int) -> dict:
    return audit[server]["connections"][str(connections)]


def _audit_rate(audit: dict) -> tuple[str, bool]:
    sync_s = _sync_s(audit)
    logged, plain = _at(audit, "with_log", 64)["rps"], _at(audit, "without_log", 64)["rps"]
    sqlite = audit["sqlite"]["alerts_per_s"]
    bound = min(plain, 64 / sync_s)
    text = (f"{thousands(logged)} vs SQLite {thousands(sqlite)} = {logged / sqlite:.1f} ×; "
            f"{logged / bound:.2f} × min({thousands(plain)} without a log, {thousands(64 / sync_s)}) "
            f"({audit['device']}, fdatasync median {sync_s * 1000:.2f} ms)")
    return text, logged >= 5 * sqlite and logged >= 0.5 * bound


def _audit_latency(audit: dict) -> tuple[str, bool]:
    sync_ms = _sync_s(audit) * 1000
    logged, plain = _at(audit, "with_log", 1)["p50_ms"], _at(audit, "without_log", 1)["p50_ms"]
    limit = plain + 1.5 * sync_ms
    return f"{logged:.2f} ms vs {plain:.2f} + 1.5 × {sync_ms:.2f} = {limit:.2f} ms", logged <= limit


def _audit_one_client(audit: dict) -> tuple[str, bool]:
    sync_s = _sync_s(audit)
    logged, plain = _at(audit, "with_log", 1)["rps"], _at(audit, "without_log", 1)["rps"]
    ceiling = one_flush_ceiling(plain, sync_s)
    sqlite = audit["sqlite"]["alerts_per_s"]
    text = (f"{thousands(logged)} = {logged / ceiling:.2f} × the ceiling {thousands(ceiling)} "
            f"(1 ÷ (1 ÷ {thousands(plain)} + {sync_s * 1000:.2f} ms)); SQLite {thousands(sqlite)}")
    return text, logged >= 0.9 * ceiling


def _audit_clients(audit: dict) -> tuple[str, bool]:
    parts, met = [], True
    for connections in (16, 64):
        logged, plain = _at(audit, "with_log", connections)["rps"], _at(audit, "without_log", connections)["rps"]
        met = met and logged >= 0.6 * plain
        parts.append(f"{connections}: {thousands(logged)} vs {thousands(plain)} ({logged / plain:.2f} ×)")
    return "; ".join(parts), met


def _audit_verify(audit: dict) -> tuple[str, bool]:
    verify = audit["verify"]
    ratio = verify["quillon_s"] / verify["sha256sum_s"]
    return (f"{verify['quillon_s']:.2f} s vs {verify['sha256sum_s']:.2f} s = {ratio:.2f} × "
            f"({verify['entries']:,} entries, {verify['bytes'] / 1e6:.0f} MB)"), ratio <= 2.0


def _status_beside_list(download: dict) -> tuple[str, bool]:
    q, n = download["quillon"], download["nginx"]
    grew = q["beside"]["p99_ms"] - q["alone"]["p99_ms"]
    nginx_grew = n["beside"]["p99_ms"] - n["alone"]["p99_ms"]
    text = (f"p99 {q['alone']['p99_ms']:.2f} ms alone, {q['beside']['p99_ms']:.2f} ms beside ({grew:+.2f} ms); "
            f"p50 {q['alone']['p50_ms']:.2f} / {q['beside']['p50_ms']:.2f} ms; nginx p99 "
            f"{n['alone']['p99_ms']:.2f} / {n['beside']['p99_ms']:.2f} ms ({nginx_grew:+.2f} ms); "
            f"{download['tenders']:,} tenders")
    return text, grew <= 5.0


def _list_download(download: dict) -> tuple[str, bool]:
    q, n = download["quillon"]["download_s"], download["nginx"]["download_s"]
    ratio = q / n
    return (f"{ratio:.2f} × ({q * 1000:.1f} vs {n * 1000:.1f} ms for {download['list_bytes'] / 1e6:.1f} MB, "
            f"{download['tenders']:,} tenders)", ratio <= 1.0)


# The OCDS loads judged against a peer: the releases in JSON Lines and in one package.
_OCDS_JSON = (("releases_jsonl", "JSON Lines"), ("package_json", "package"))


def _ocds_load_text(ocds: dict, key: str, name: str) -> tuple[str | None, bool]:
    """What stops a load from being judged (its failure, or tenders lost), or None."""
    load = ocds["loads"][key]
    if "failed" in load:
        return f"{name} failed: {load['failed']}", False
    if load["tenders_found"] != ocds["tenders"]:
        found = "?" if load["tenders_found"] is None else f"{load['tenders_found']:,}"
        return f"{name} found {found} of {ocds['tenders']:,} tenders", False
    return None, True


def _ocds_load(ocds: dict) -> tuple[str, bool]:
    jq = ocds["jq"]["wall_s"]
    parts, met = [], True
    for key, name in _OCDS_JSON:
        problem, ok = _ocds_load_text(ocds, key, name)
        if not ok:
            parts.append(problem)
            met = False
            continue
        wall = ocds["loads"][key]["wall_s"]
        met = met and wall * 10 <= jq
        parts.append(f"{name} {wall:.3f} s (1/{jq / wall:.1f})")
    return f"jq {jq:.2f} s; {'; '.join(parts)} ({ocds['tenders']:,} tenders)", met


def _ocds_rss(ocds: dict) -> tuple[str, bool]:
    own = ocds["loads"]["own_jsonl"]
    if "failed" in own:
        return f"own JSON Lines failed: {own['failed']}", False
    parts, met = [], True
    for key, name in _OCDS_JSON:
        problem, ok = _ocds_load_text(ocds, key, name)
        if not ok:
            parts.append(problem)
            met = False
            continue
        rss = ocds["loads"][key]["peak_rss_kb"]
        met = met and rss * 2 <= own["peak_rss_kb"] * 3
        parts.append(f"{name} {mib(rss)} ({rss / own['peak_rss_kb']:.2f} ×)")
    return f"own JSON Lines {mib(own['peak_rss_kb'])}; {'; '.join(parts)}", met


def _ocds_csv(ocds: dict) -> tuple[str, bool]:
    own = ocds["loads"]["own_csv"]
    if "failed" in own:
        return f"own CSV failed: {own['failed']}", False
    problem, ok = _ocds_load_text(ocds, "flat_csv", "flattened CSV")
    if not ok:
        return problem, False
    wall = ocds["loads"]["flat_csv"]["wall_s"]
    return (f"{wall:.3f} s vs {own['wall_s']:.3f} s = {wall / own['wall_s']:.2f} × ({ocds['tenders']:,} tenders)",
            wall <= 1.5 * own["wall_s"])


def _gst_reconcile(gst: dict) -> tuple[str, bool]:
    q, load, join = gst["quillon"], gst["json_load"]["wall_s"], gst["sort_join"]["wall_s"]
    return (f"{q['wall_s']:.3f} s vs json.load {load:.3f} s = {q['wall_s'] / load:.2f} ×, {mib(q['peak_rss_kb'])}; "
            f"sort-and-join {join:.2f} s ({gst['documents']:,} documents)", q["wall_s"] <= load)


_EVALUATORS = {
    "hud_rps": ("hud", _hud_rps),
    "hud_latency": ("hud", _hud_latency),
    "mcp_rate": ("mcp", _mcp_rate),
    "mcp_rss": ("mcp", _mcp_rss),
    "test_latency": ("test_latency", _test_latency),
    "startup": ("startup", _startup),
    "dispatch": ("dispatch", _dispatch),
    "spine_bytes": ("spine_bytes", _spine_bytes),
    "audit_rate": ("audit_log", _audit_rate),
    "audit_latency": ("audit_log", _audit_latency),
    "audit_one_client": ("audit_log", _audit_one_client),
    "audit_clients": ("audit_log", _audit_clients),
    "audit_verify": ("audit_log", _audit_verify),
    "status_beside_list": ("download", _status_beside_list),
    "list_download": ("download", _list_download),
    "ocds_load": ("ocds", _ocds_load),
    "ocds_rss": ("ocds", _ocds_rss),
    "ocds_csv": ("ocds", _ocds_csv),
    "gst_reconcile": ("gst", _gst_reconcile),
}


def evaluate(results: dict) -> list[Row]:
    """One row per figure; a figure whose measurement is absent reads 'not measured'."""
    rows = []
    for key, figure, before, target in FIGURES:
        section, judge = _EVALUATORS[key]
        if results.get(section) is None:
            rows.append(Row(figure, before, target, "—", None))
            continue
        measured, met = judge(results[section])
        rows.append(Row(figure, before, target, measured, met))
    return rows


def _cell(text: str) -> str:
    return text.replace("|", "\\|")


def markdown_table(header: list[str], rows: list[list[str]]) -> str:
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(_cell(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def figures_table(rows: list[Row]) -> str:
    return markdown_table(["figure", "before", "target", "measured", "met?"],
                          [[r.figure, r.before, r.target, r.measured, r.met_text()] for r in rows])


def mcp_load_lines(count: int) -> list[str]:
    """The MCP load: tools/call tender_search, every tenth line a dispatch that
    grows the audit spine (the same lines bench/mcp_throughput.sh writes)."""
    search = ('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"tender_search",'
              '"arguments":{"query":"solar","min_value_inr":1000000}}}')
    dispatch = ('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"tender_dispatch_whatsapp",'
                '"arguments":{"tender_id":"GEM/2026/B/89410","phone":"+919876543210"}}}')
    return [(dispatch if i % 10 == 0 else search) % i for i in range(1, count + 1)]


def _call(request_id: int, tool: str, arguments: dict) -> str:
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                       "params": {"name": tool, "arguments": arguments}}, separators=(",", ":"))


# Every tool and its failure path, two dispatches so the chains can be compared.
MCP_PARITY_REQUESTS = (
    _call(1, "tender_search", {"query": "solar", "min_value_inr": 1000000}),
    _call(2, "tender_search", {}),
    _call(3, "tender_search", {"query": "DELHI"}),
    _call(4, "tender_list_auctions", {}),
    _call(5, "tender_dispatch_whatsapp", {"tender_id": "GEM/2026/B/89410", "phone": "+919876543210"}),
    _call(6, "tender_dispatch_whatsapp", {"tender_id": "CPPP/2026/IT/4412", "phone": "+911100000000"}),
    _call(7, "tender_dispatch_whatsapp", {"tender_id": "NO/SUCH/TENDER", "phone": "+911100000000"}),
    _call(8, "tender_reconcile_gst", {"invoice_count": 1000}),
    _call(9, "tender_reconcile_gst", {}),
    _call(10, "gst_reconcile_files", {"books_path": 5, "gstr2b_path": "2b.json"}),
    _call(11, "gst_reconcile_files", {"books_path": "books.csv", "gstr2b_path": "2b.json", "tolerance": -0.5}),
    _call(12, "gst_reconcile_files", {"books_path": "/no/such/books.csv", "gstr2b_path": "/no/such/2b.json",
                                      "date_window": 30}),
)


def _answers_by_id(lines: list[str]) -> dict:
    answers = {}
    for line in lines:
        if line.strip():
            message = json.loads(line)
            answers[message.get("id")] = message
    return answers


def _comparable(message: dict):
    """A tools/call answer reduced to what both servers must agree on: the
    payload's parsed JSON (wall-clock timestamps left out) and the error flag.
    Parsed numbers compare by value, so 85000000.0 and 85000000 agree."""
    result = message.get("result")
    if not isinstance(result, dict):
        return ("no result", message.get("error"))
    content = result.get("content") or [{}]
    payload = json.loads(content[0].get("text", "null"))
    if isinstance(payload, dict):
        payload.pop("timestamp", None)
    return (content[0].get("type"), len(content), payload, bool(result.get("isError", False)))


def mcp_differences(quillon_lines: list[str], peer_lines: list[str]) -> list[str]:
    """How the peer's answers to MCP_PARITY_REQUESTS differ from quillon's
    (empty when they agree), one text per differing request."""
    ours, theirs = _answers_by_id(quillon_lines), _answers_by_id(peer_lines)
    differences = []
    for request_id in range(1, len(MCP_PARITY_REQUESTS) + 1):
        if request_id not in ours or request_id not in theirs:
            differences.append(f"id {request_id}: answered by quillon {request_id in ours}, "
                               f"by the peer {request_id in theirs}")
            continue
        a, b = _comparable(ours[request_id]), _comparable(theirs[request_id])
        if a != b:
            differences.append(f"id {request_id}: quillon {a!r} but the peer {b!r}")
    return differences
