"""The benchmark harness's readers and judgements, on the texts the tools
really print. A fault here would write a wrong 'met?' into RESULTS.md."""

import json
import os
import sys
import tempfile
import types
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import bench_report as report  # noqa: E402
import download_bench  # noqa: E402
import gst_bench  # noqa: E402
import ocds_bench  # noqa: E402

WRK_CLEAN = """Running 5s test @ http://127.0.0.1:44413/
  2 threads and 64 connections
  Thread Stats   Avg      Stdev     Max   +/- Stdev
    Latency     3.87ms    5.02ms  37.76ms   87.54%
    Req/Sec    10.20k     5.13k   20.68k    60.00%
  Latency Distribution
     50%  812.00us
     75%    3.46ms
     90%   10.71ms
     99%    1.02s
  41174 requests in 2.06s, 266.23MB read
Requests/sec:  20017.98
Transfer/sec:    129.43MB
"""

WRK_ERRORS = """Running 5s test @ http://127.0.0.1:8080/api/status
  2 threads and 64 connections
  Latency Distribution
     50%    2.10ms
     75%    3.46ms
     90%   10.71ms
     99%   24.00ms
  110000 requests in 5.00s, 26.23MB read
  Socket errors: connect 3, read 40, write 0, timeout 7
  Non-2xx or 3xx responses: 12
Requests/sec:  22000.50
Transfer/sec:      5.2MB
"""


def hud(route_figures):
    """A HUD section from {route: ((q_rps, q_p50, q_p99), (n_rps, n_p50, n_p99))}."""
    section = {}
    for route in report.HUD_ROUTES:
        (qr, q50, q99), (nr, n50, n99) = route_figures[route]
        section[route] = {"quillon": {"rps": qr, "p50_ms": q50, "p99_ms": q99},
                          "nginx": {"rps": nr, "p50_ms": n50, "p99_ms": n99}}
    return section


def same_on_every_route(quillon, nginx):
    return hud({route: (quillon, nginx) for route in report.HUD_ROUTES})


def audit(with_log, without_log, sync_ms=0.2, sqlite=4000.0):
    """An audit-log section from {connections: (rps, p50_ms)} with and without the log."""
    def server(figures):
        return {"connections": {str(c): {"rps": rps, "p50_ms": p50} for c, (rps, p50) in figures.items()}}
    return {"device": "/dev/test ext4", "fdatasync_ms": {"append": {"median": sync_ms}},
            "with_log": server(with_log), "without_log": server(without_log),
            "sqlite": {"alerts_per_s": sqlite},
            "verify": {"entries": 1000, "bytes": 400000, "quillon_s": 1.0, "sha256sum_s": 1.0}}


def download(quillon_p99s, nginx_p99s=(0.3, 0.5), download_s=(0.030, 0.030)):
    """A download section from the p99s (alone, beside) of each server and their list download times."""
    def server(p99s, seconds):
        alone, beside = ({"count": 400, "p50_ms": p99 / 2, "p99_ms": p99, "max_ms": p99 * 2} for p99 in p99s)
        return {"alone": alone, "beside": beside, "download_s": seconds,
                "downloads": {"downloads": 10, "bytes": 4 * 10 ** 8, "seconds": 1.0}}
    return {"tenders": 100000, "list_bytes": 39527023, "status_bytes": 133, "probes": 400, "download_rounds": 9,
            "quillon": server(quillon_p99s, download_s[0]), "nginx": server(nginx_p99s, download_s[1])}


def ocds(tenders=200000, jq_s=3.0, **loads):
    """An OCDS section; each load is (wall s, peak RSS KiB), or a text for a failed one. Unnamed loads sit at
    their limits: the JSON loads 1/10 of jq's time and 1.5 × the own JSON Lines' RSS, the flattened CSV
    1.5 × the own CSV's time."""
    figures = {"releases_jsonl": (0.3, 75000), "package_json": (0.3, 75000), "flat_csv": (0.75, 60000),
               "own_jsonl": (0.4, 50000), "own_csv": (0.5, 48000), **loads}
    section = {}
    for key, figure in figures.items():
        if isinstance(figure, str):
            section[key] = {"failed": figure, "status": 1}
        else:
            section[key] = {"wall_s": figure[0], "walls_s": [figure[0]] * 3, "peak_rss_kb": figure[1],
                            "tenders_found": figure[2] if len(figure) > 2 else tenders}
    return {"tenders": tenders, "rounds": 3, "generate_s": 10.0, "loads": section,
            "bytes": {key: 10 ** 8 for key in figures},
            "jq": {"wall_s": jq_s, "walls_s": [jq_s] * 3, "peak_rss_kb": 3000}}


def gst(quillon_s=1.65, json_load_s=1.65, documents=200000):
    """A GST section: quillon's and json.load's median wall times, the sort-and-join's at 4 s."""
    def run(wall, rss=250000):
        return {"wall_s": wall, "walls_s": [wall] * 3, "peak_rss_kb": rss}
    return {"documents": documents, "rounds": 3, "generate_s": 12.0,
            "bytes": {"register": 26 * 2**20, "gstr2b": 48 * 2**20},
            "books_documents": documents, "statement_documents": documents, "plan": {},
            "found": {"matched": 180000, "mismatch": 5000, "amendment": 0},
            "sort_join_found": {"matched": 170000, "mismatch": 6000},
            "quillon": run(quillon_s), "json_load": run(json_load_s), "sort_join": run(4.0, 900000)}


class ReadersTest(unittest.TestCase):
    def test_wrk_durations_in_every_unit(self):
        cases = [("812.00us", 0.812), ("2.10ms", 2.1), ("1.02s", 1020.0), ("1.00m", 60000.0), ("7ms", 7.0)]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertAlmostEqual(report.duration_ms(text), expected)
        for text in ["", "2.1", "ms", "2.1 ms x", "-1ms"]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                report.duration_ms(text)

    def test_wrk_reports(self):
        cases = [
            ("clean", WRK_CLEAN, report.WrkRun(41174, 20017.98, 0.812, 1020.0, 0, 0)),
            ("errors", WRK_ERRORS, report.WrkRun(110000, 22000.5, 2.1, 24.0, 50, 12)),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(report.parse_wrk(text), expected)

    def test_a_wrk_run_without_figures_is_an_error_not_a_zero(self):
        # What wrk prints when nothing listens: no latency, no Requests/sec.
        failed = "unable to connect to 127.0.0.1:1 Connection refused\n"
        truncated = WRK_CLEAN.replace("Requests/sec:  20017.98\n", "")
        for name, text in [("refused", failed), ("no rate", truncated)]:
            with self.subTest(name), self.assertRaises(ValueError):
                report.parse_wrk(text)

    def test_quillon_test_success_line(self):
        line = "[SUCCESS] All 8 Services Verified in 948 \u00b5s (0.948 ms).\n"
        self.assertEqual(report.verified_micros("[*] Running ...\n" + line), 948)
        # A Greek mu is a different character: the line would have changed.
        with self.assertRaises(ValueError):
            report.verified_micros(line.replace("\u00b5", "\u03bc"))

    def test_peak_memory_readers(self):
        time_v = "\tUser time (seconds): 0.00\n\tMaximum resident set size (kbytes): 9420\n\tExit status: 0\n"
        status = "Name:\tquillon\nVmPeak:\t  300000 kB\nVmHWM:\t    9216 kB\nVmRSS:\t    9000 kB\n"
        self.assertEqual(report.time_v_max_rss_kb(time_v), 9420)
        self.assertEqual(report.proc_vm_hwm_kb(status), 9216)  # the peak, not VmPeak's address space

    def test_benchmark_aggregate_picks_the_median_row(self):
        def row(aggregate, real):
            return {"run_name": "BM_DispatchAlert", "run_type": "aggregate", "aggregate_name": aggregate,
                    "real_time": real, "cpu_time": real, "time_unit": "ns", "name": f"BM_DispatchAlert_{aggregate}"}
        document = {"benchmarks": [
            {"run_name": "BM_DispatchAlert", "run_type": "iteration", "real_time": 1.0, "name": "BM_DispatchAlert"},
            row("mean", 4000.0), row("median", 3700.0), row("stddev", 10.0)]}
        self.assertEqual(report.benchmark_aggregate(document, "BM_DispatchAlert")["real_time"], 3700.0)
        self.assertEqual([r["real_time"] for r in report.benchmark_rows(document, "BM_Dispatch")], [1.0])
        with self.assertRaises(KeyError):
            report.benchmark_aggregate(document, "BM_Other")

    def test_nearest_rank_percentiles(self):
        cases = [
            ("p99 of 400 is the 5th slowest", range(1, 401), 99, 396),
            ("p99 of 100 is the 2nd slowest", range(1, 101), 99, 99),
            ("p50 of an even count is the lower middle", [4, 1, 3, 2], 50, 2),
            ("unsorted input", [9.0, 0.1, 5.0], 100, 9.0),
            ("one value is every percentile", [3.5], 99, 3.5),
        ]
        for name, values, share, expected in cases:
            with self.subTest(name):
                self.assertEqual(report.percentile(values, share), expected)
        for values, share in [([], 50), ([1.0], 0), ([1.0], 101)]:
            with self.subTest(values=values, share=share), self.assertRaises(ValueError):
                report.percentile(values, share)

    def test_http_replies(self):
        whole = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\ncontent-length: 5\r\n\r\nhello"
        head = report.reply_head(whole)
        self.assertEqual(head, report.ReplyHead(200, 5, len(whole) - 5))
        report.check_reply(whole, 200)
        self.assertIsNone(report.reply_head(whole[:20]))  # the head still coming
        faults = [
            ("cut short", whole[:-1], 200),
            ("an error answered", whole.replace(b"200 OK", b"503 Service Unavailable"), 200),
            ("more than announced", whole + b"!", 200),
            ("ended inside the head", whole[:20], 200),
            ("no Content-Length", b"HTTP/1.1 200 OK\r\n\r\nhello", 200),
            ("two Content-Lengths", whole.replace(b"\r\n\r\n", b"\r\nContent-Length: 5\r\n\r\n"), 200),
            ("not HTTP", b"SSH-2.0-OpenSSH\r\nContent-Length: 5\r\n\r\nhello", 200),
        ]
        for name, data, status in faults:
            with self.subTest(name), self.assertRaises(ValueError):
                report.check_reply(data, status)
        with self.assertRaises(ValueError):  # a stream that never ends its head is not waited on for ever
            report.reply_head(b"HTTP/1.1 200 OK\r\nX: " + b"x" * report.MAX_HEAD_BYTES)

    def test_time_units(self):
        for value, unit, micros in [(3700.0, "ns", 3.7), (3.7, "us", 3.7), (2.0, "ms", 2000.0), (1.0, "s", 1e6)]:
            with self.subTest(unit=unit):
                self.assertAlmostEqual(report.to_micros(value, unit), micros)


class JudgementTest(unittest.TestCase):
    def met(self, section, figure, key):
        rows = dict(zip((f[0] for f in report.FIGURES), report.evaluate({section: figure})))
        return rows[key].met

    def test_hud_rate_and_latency(self):
        # (quillon rps, p50, p99), (nginx rps, p50, p99)
        cases = [
            ("equal is enough", same_on_every_route((30000, 0.8, 5.0), (30000, 0.8, 5.0)), True, True),
            ("faster everywhere", same_on_every_route((40000, 0.5, 4.0), (30000, 0.8, 5.0)), True, True),
            ("slower rate", same_on_every_route((29999, 0.5, 4.0), (30000, 0.8, 5.0)), False, True),
            ("worse p99 only", same_on_every_route((40000, 0.5, 6.0), (30000, 0.8, 5.0)), True, False),
            ("one route behind", hud({"/": ((40000, 0.5, 4.0), (30000, 0.8, 5.0)),
                                      "/api/status": ((40000, 0.5, 4.0), (30000, 0.8, 5.0)),
                                      "/api/tenders": ((20000, 0.9, 4.0), (30000, 0.8, 5.0))}), False, False),
        ]
        for name, section, rate_met, latency_met in cases:
            with self.subTest(name):
                self.assertIs(self.met("hud", section, "hud_rps"), rate_met)
                self.assertIs(self.met("hud", section, "hud_latency"), latency_met)

    def test_single_figures(self):
        cases = [
            ("mcp 20 × exactly", "mcp", {"quillon": {"lines_per_s": 200000, "peak_rss_kb": 1},
                                         "peer": {"lines_per_s": 10000, "peak_rss_kb": 1}}, "mcp_rate", True),
            ("mcp 19.9 ×", "mcp", {"quillon": {"lines_per_s": 199000, "peak_rss_kb": 1},
                                   "peer": {"lines_per_s": 10000, "peak_rss_kb": 1}}, "mcp_rate", False),
            ("rss a tenth", "mcp", {"quillon": {"lines_per_s": 1, "peak_rss_kb": 15700},
                                    "peer": {"lines_per_s": 1, "peak_rss_kb": 157000}}, "mcp_rss", True),
            ("rss above a tenth", "mcp", {"quillon": {"lines_per_s": 1, "peak_rss_kb": 15701},
                                          "peer": {"lines_per_s": 1, "peak_rss_kb": 157000}}, "mcp_rss", False),
            ("test 100 µs", "test_latency", {"median": 100, "runs": [100] * 30}, "test_latency", True),
            ("test 101 µs", "test_latency", {"median": 101, "runs": [101] * 30}, "test_latency", False),
            ("start-up both within 1.2 ×", "startup",
             {"--version": 0.0012, "scan": 0.0011, "/bin/true": 0.001}, "startup", True),
            ("scan too slow", "startup", {"--version": 0.0011, "scan": 0.0013, "/bin/true": 0.001}, "startup", False),
            # Ratios paired within rounds decide over the ratio of the medians.
            ("paired ratios within 1.2 ×", "startup", {"--version": 0.0013, "scan": 0.0013, "/bin/true": 0.001,
                                                      "ratios": {"--version": 1.1, "scan": 1.2}}, "startup", True),
            ("a paired ratio above 1.2 ×", "startup", {"--version": 0.0011, "scan": 0.0011, "/bin/true": 0.001,
                                                      "ratios": {"--version": 1.1, "scan": 1.21}}, "startup", False),
            # CPU time decides; the wall clock on a busy machine does not.
            ("dispatch by CPU time", "dispatch", {"cpu_us": 0.9, "real_us": 2.5}, "dispatch", True),
            ("dispatch too slow", "dispatch", {"cpu_us": 1.1, "real_us": 1.1}, "dispatch", False),
            ("spine 100 bytes", "spine_bytes", {"bytes_per_entry": 100.0, "entries": 10 ** 6}, "spine_bytes", True),
            ("spine 354 bytes", "spine_bytes", {"bytes_per_entry": 354.0, "entries": 10 ** 6}, "spine_bytes",
             False),
        ]
        for name, section, figure, key, expected in cases:
            with self.subTest(name):
                self.assertIs(self.met(section, figure, key), expected)

    def test_audit_log_targets(self):
        plain = {1: (5000.0, 0.10), 16: (20000.0, 0.5), 64: (25000.0, 1.5)}
        # One flush per alert at 0.2 ms: 1 / (1/5000 + 0.0002) = 2,500 alerts/s.
        cases = [
            ("p50 at no log + 1.5 flushes", {1: (2000.0, 0.40)}, "audit_latency", True),
            ("p50 just over", {1: (2000.0, 0.41)}, "audit_latency", False),
            ("one client at 0.9 of the ceiling", {1: (2250.0, 0.4)}, "audit_one_client", True),
            ("one client just under", {1: (2249.0, 0.4)}, "audit_one_client", False),
            ("16 and 64 at 0.6 of no log", {16: (12000.0, 1.0), 64: (15000.0, 3.0)}, "audit_clients", True),
            ("16 under while 64 is over", {16: (11999.0, 1.0), 64: (20000.0, 3.0)}, "audit_clients", False),
            ("64 under while 16 is over", {16: (15000.0, 1.0), 64: (14999.0, 3.0)}, "audit_clients", False),
            # The earlier target: 5 × SQLite and half of min(no log, 64 flushes at once).
            ("64 at 5 × SQLite", {64: (20000.0, 3.0)}, "audit_rate", True),
            ("64 under 5 × SQLite", {64: (19999.0, 3.0)}, "audit_rate", False),
        ]
        for name, logged, key, expected in cases:
            with self.subTest(name):
                with_log = {**{c: (1.0, 1.0) for c in plain}, **logged}
                self.assertIs(self.met("audit_log", audit(with_log, plain), key), expected)

    def test_status_probe_beside_the_list_download(self):
        cases = [
            ("5 ms more is within", download((0.30, 5.30)), True),
            ("just over 5 ms more", download((0.30, 5.31)), False),
            ("a stalled event loop", download((0.28, 139.19)), False),
            # Only quillon's own growth counts; the peer's is shown beside it.
            ("nginx slower beside", download((0.30, 1.0), nginx_p99s=(0.3, 40.0)), True),
        ]
        for name, section, expected in cases:
            with self.subTest(name):
                self.assertIs(self.met("download", section, "status_beside_list"), expected)

    def test_list_download_against_nginx(self):
        # quillon's time over nginx's: lower is better.
        cases = [("as fast", (0.030, 0.030), True), ("faster", (0.020, 0.030), True),
                 ("slower", (0.0301, 0.030), False), ("2.7 × slower", (0.0776, 0.0283), False)]
        for name, seconds, expected in cases:
            with self.subTest(name):
                self.assertIs(self.met("download", download((0.3, 0.4), download_s=seconds), "list_download"),
                              expected)

    def test_ocds_targets(self):
        refused = 'Error: $WORK/ocds/tenders-package.json: unknown catalogue format'
        cases = [
            ("every load at its limit", ocds(), {"ocds_load": True, "ocds_rss": True, "ocds_csv": True}),
            ("JSON Lines just over 1/10 of jq", ocds(releases_jsonl=(0.3001, 75000)), {"ocds_load": False}),
            ("package just over 1/10 of jq", ocds(package_json=(0.3001, 75000)), {"ocds_load": False}),
            ("JSON Lines just over 1.5 × the RSS", ocds(releases_jsonl=(0.1, 75001)), {"ocds_rss": False}),
            ("package just over 1.5 × the RSS", ocds(package_json=(0.1, 75001)), {"ocds_rss": False}),
            ("flattened CSV just over 1.5 × the own CSV", ocds(flat_csv=(0.7501, 1)), {"ocds_csv": False}),
            # A load that fails or loses tenders is no fast load.
            ("package refused", ocds(package_json=refused), {"ocds_load": False, "ocds_rss": False,
                                                             "ocds_csv": True}),
            ("flattened CSV refused", ocds(flat_csv="Error: header"), {"ocds_load": True, "ocds_csv": False}),
            ("a tender lost", ocds(releases_jsonl=(0.1, 1000, 199999)), {"ocds_load": False, "ocds_rss": False}),
            ("count unread", ocds(flat_csv=(0.1, 1000, None)), {"ocds_csv": False}),
            ("own JSON Lines refused", ocds(own_jsonl="Error: x"), {"ocds_load": True, "ocds_rss": False}),
            ("own CSV refused", ocds(own_csv="Error: x"), {"ocds_csv": False}),
        ]
        for name, section, expected in cases:
            with self.subTest(name):
                rows = dict(zip((f[0] for f in report.FIGURES), report.evaluate({"ocds": section})))
                self.assertEqual({key: rows[key].met for key in expected}, expected)
        rows = dict(zip((f[0] for f in report.FIGURES), report.evaluate({"ocds": ocds(package_json=refused)})))
        self.assertIn(f"package failed: {refused}", rows["ocds_load"].measured)

    def test_gst_target(self):
        cases = [
            ("just at json.load's time", gst(1.65, 1.65), True),
            ("just over it", gst(1.6501, 1.65), False),
            ("well under", gst(0.4, 1.65), True),
        ]
        for name, section, met in cases:
            with self.subTest(name):
                rows = dict(zip((f[0] for f in report.FIGURES), report.evaluate({"gst": section})))
                self.assertIs(rows["gst_reconcile"].met, met)
                self.assertIn("sort-and-join 4.00 s", rows["gst_reconcile"].measured)
        text = gst_bench.details(gst(0.4, 1.65))
        self.assertIn("| `quillon gst reconcile --format json` | 0.400 |", text)
        self.assertIn("matched 180,000, mismatch 5,000.", text)  # a category with none is left out

    def test_ocds_details_show_a_failed_load_with_its_message(self):
        text = ocds_bench.details(ocds(releases_jsonl='Error: $WORK/ocds/tenders-releases.jsonl:1: has neither '
                                                      '"tender_id" (a tender) nor "property_id"'))
        row = next(line for line in text.splitlines() if line.startswith("| OCDS compiled releases"))
        self.assertIn('| failed: Error: $WORK/ocds/tenders-releases.jsonl:1: has neither "tender_id"', row)
        own = next(line for line in text.splitlines() if line.startswith("| quillon's own CSV"))
        self.assertIn("| 0.500 |", own)

    @unittest.skipUnless(os.path.exists("/usr/bin/time"), "GNU time is installed with the bench tools")
    def test_ocds_load_failures_are_kept_not_raised(self):
        with tempfile.TemporaryDirectory() as work:
            h = types.SimpleNamespace(work=Path(work))
            cases = [
                ("the first line of stderr", ["sh", "-c", "echo 'Error: f:1: bad' >&2; echo more >&2; exit 1"],
                 "Error: f:1: bad"),
                ("silent: GNU time's reason", ["sh", "-c", "kill -SEGV $$"], "Command terminated by signal 11"),
            ]
            for name, argv, failed in cases:
                with self.subTest(name):
                    self.assertEqual(ocds_bench.timed(h, argv)["failed"], failed)
            with self.subTest("no end"):
                self.assertEqual(ocds_bench.timed(h, ["sleep", "30"], timeout_s=0.5)["failed"], "no end after 0.5 s")
            self.assertEqual(set(ocds_bench.timed(h, ["true"])), {"wall_s", "peak_rss_kb"})

    def test_download_details_show_the_growth_of_each_p99(self):
        text = download_bench.details(download((0.28, 139.19), nginx_p99s=(0.29, 2.31)))
        quillon = next(line for line in text.splitlines() if line.startswith("| quillon |"))
        nginx = next(line for line in text.splitlines() if line.startswith("| nginx |"))
        self.assertIn("| +138.91 |", quillon)
        self.assertIn("| +2.02 |", nginx)

    def test_an_absent_measurement_is_not_a_verdict(self):
        rows = report.evaluate({})
        self.assertEqual(len(rows), len(report.FIGURES))
        for row in rows:
            with self.subTest(row.figure):
                self.assertIsNone(row.met)
                self.assertEqual(row.met_text(), "not measured")

    def test_table_keeps_the_fixed_texts_and_one_line_per_figure(self):
        table = report.figures_table(report.evaluate({"dispatch": {"cpu_us": 3.7, "real_us": 8.0}}))
        lines = table.splitlines()
        self.assertEqual(lines[0], "| figure | before | target | measured | met? |")
        self.assertEqual(len(lines), 2 + len(report.FIGURES))
        self.assertIn("| `dispatch_alert` (Google Benchmark median) | 3.7 µs | ≤ 1 µs | 3.70 µs CPU (8.00 µs wall) | no |",
                      lines)


def mcp_answer(request_id, payload, is_error=False, extra_content=False):
    content = [{"type": "text", "text": json.dumps(payload)}]
    if extra_content:
        content.append({"type": "text", "text": "more"})
    result = {"content": content, **({"isError": True} if is_error else {})}
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "result": result})


class McpParityTest(unittest.TestCase):
    def quillon_lines(self):
        lines = [mcp_answer(i, {"n": 85000000.0}) for i in range(1, len(report.MCP_PARITY_REQUESTS) + 1)]
        lines[4] = mcp_answer(5, {"merkle_audit_hash": "ab", "timestamp": "2026-01-01T00:00:00.123456+00:00"})
        return lines

    def test_differences(self):
        ours = self.quillon_lines()
        same_but_timestamp = list(ours)
        same_but_timestamp[4] = mcp_answer(5, {"merkle_audit_hash": "ab", "timestamp": "2026-01-01T00:00:01+00:00"})
        integer_for_float = [line.replace("85000000.0", "85000000") for line in ours]
        other_hash = list(ours)
        other_hash[4] = mcp_answer(5, {"merkle_audit_hash": "cd", "timestamp": "x"})
        flagged = list(ours)
        flagged[6] = mcp_answer(7, {"n": 85000000.0}, is_error=True)
        two_parts = list(ours)
        two_parts[0] = mcp_answer(1, {"n": 85000000.0}, extra_content=True)
        cases = [
            ("identical", ours, []),
            ("reordered", ours[::-1], []),
            ("timestamps differ", same_but_timestamp, []),
            ("85000000 for 85000000.0", integer_for_float, []),
            ("other chain hash", other_hash, [5]),
            ("error flag", flagged, [7]),
            ("extra content", two_parts, [1]),
            ("unanswered", ours[:-1], [len(ours)]),
            ("JSON-RPC error", ours[:2] + ['{"jsonrpc":"2.0","id":3,"error":{"code":-32602}}'] + ours[3:], [3]),
        ]
        for name, peer, differing_ids in cases:
            with self.subTest(name):
                found = report.mcp_differences(ours, peer)
                self.assertEqual([int(text.split(":")[0].split()[1]) for text in found], differing_ids, found)


if __name__ == "__main__":
    unittest.main()
