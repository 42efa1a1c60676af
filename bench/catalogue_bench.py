#!/usr/bin/env python3
"""The scale benchmark: quillon over a million generated tenders
(bench/make_catalogue.py), against SQLite over the same rows, in one run.

Load: the wall time and peak RSS of `quillon --catalogue F scan -q <absent>
--format json` for the CSV and the JSON Lines file, against the sqlite3
shell's `.import --csv` of the same CSV into :memory:; the median of six
rounds that run the three in each of their orders once.
Search: for each query of a mix (ASCII and not, 1 to 30 characters, common,
rare and absent), the time to the total count and the first 100 results
through one `quillon mcp` process, against SQLite (`LIKE '%q%'` over the four
searched fields, count plus LIMIT 100; and FTS5 with the trigram tokenizer for
queries of 3 or more characters, LIKE for shorter ones). quillon's totals are
checked against Python's own lower-casing of the same rows (SQLite folds ASCII
only: it is a time peer, not an oracle).
Alongside: time to the first answer of scan, mcp and ui over the catalogue,
and their peak RSS.

Used by bench/run_bench.py (measure, details); alone:
    bench/catalogue_bench.py --build build/release [--count 1000000]"""

from __future__ import annotations

import argparse
import itertools
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
FIELDS = ("title", "category", "ministry_dept", "location")

QUERIES = [
    "solar", "a", "e", "ss", "supply of", "hospital", "pipes", "delhi", "ministry of railways", "nh-4",
    "bridge no. 41", "ambulances (type b)", "zzqx", "absent tender text 1234567890",
    "सौर", "पंप", "जल जीवन मिशन", "ई", "συστημα", "ΥΔΡΕΥΣΗΣ", "φωτοβολταϊκά", "Ο",
]


def peak_rss_kb(report_text: str) -> int:
    for line in report_text.splitlines():
        if "Maximum resident set size" in line:
            return int(line.rsplit(":", 1)[1])
    raise ValueError("no peak RSS in GNU time's report")


def timed(argv, work: Path, **kwargs) -> tuple[float, int, subprocess.CompletedProcess]:
    report_file = work / "time-v.txt"
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v", "-o", str(report_file), *map(str, argv)], check=True, **kwargs)
    return time.perf_counter() - start, peak_rss_kb(report_file.read_text()), done


class Mcp:
    """One quillon mcp process; each call is timed from the request's write to its answer's last byte."""

    def __init__(self, quillon: Path, catalogue: Path):
        self.started = time.perf_counter()
        self.process = subprocess.Popen([str(quillon), "mcp", "--catalogue", str(catalogue)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.next_id = 0

    def call(self, method: str, params: dict | None = None) -> tuple[float, dict]:
        self.next_id += 1
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            request["params"] = params
        start = time.perf_counter()
        self.process.stdin.write((json.dumps(request) + "\n").encode())
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        return time.perf_counter() - start, json.loads(line)

    def search(self, query: str) -> tuple[float, int, list]:
        seconds, answer = self.call("tools/call", {"name": "tender_search",
                                                   "arguments": {"query": query, "limit": 100}})
        content = answer["result"]["content"]
        page = json.loads(content[0]["text"])
        total = json.loads(content[1]["text"])["total"] if len(content) > 1 else len(page)
        return seconds, total, page

    def peak_rss_kb(self) -> int:
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        return 0

    def stop(self) -> None:
        self.process.stdin.close()
        self.process.wait(timeout=60)


def sqlite_database(csv_path: Path) -> sqlite3.Connection:
    import csv
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE t (tender_id, title, ministry_dept, estimated_value_inr REAL, emd_amount_inr REAL, "
               "bid_end_date, category, location, portal, verified_hash)")
    with open(csv_path, encoding="utf-8", newline="") as f:
        rows = csv.reader(f)
        next(rows)
        db.executemany("INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)", rows)
    db.execute("CREATE VIRTUAL TABLE f USING fts5(title, category, ministry_dept, location, tokenize='trigram')")
    db.execute("INSERT INTO f (rowid, title, category, ministry_dept, location) "
               "SELECT rowid, title, category, ministry_dept, location FROM t")
    return db


def like_search(db, table: str, query: str) -> float:
    pattern = "%" + query.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"
    where = " OR ".join(f"{field} LIKE ?1 ESCAPE '\\'" for field in FIELDS)
    start = time.perf_counter()
    db.execute(f"SELECT count(*) FROM {table} WHERE {where}", (pattern,)).fetchone()
    db.execute(f"SELECT * FROM {table} WHERE {where} LIMIT 100", (pattern,)).fetchall()
    return time.perf_counter() - start


def fts_search(db, query: str) -> float:
    if len(query) < 3:
        return like_search(db, "f", query)
    phrase = '"' + query.replace('"', '""') + '"'
    start = time.perf_counter()
    db.execute("SELECT count(*) FROM f WHERE f MATCH ?", (phrase,)).fetchone()
    db.execute("SELECT * FROM f WHERE f MATCH ? LIMIT 100", (phrase,)).fetchall()
    return time.perf_counter() - start


def expected_totals(jsonl: Path, queries) -> dict:
    """Each query's number of matches by Python's full lower-casing (final sigma included)."""
    totals = {q: 0 for q in queries}
    lowered_queries = [(q, q.lower()) for q in queries]
    with open(jsonl, encoding="utf-8") as f:
        for line in f:
            record = json.loads(line)
            text = "\x00".join(record[field].lower() for field in FIELDS)
            for q, lowered in lowered_queries:
                if lowered in text:
                    totals[q] += 1
    return totals


def first_http_answer(quillon: Path, catalogue: Path, work: Path) -> dict:
    import re
    import urllib.request
    start = time.perf_counter()
    process = subprocess.Popen([str(quillon), "ui", "-p", "0", "--catalogue", str(catalogue)],
                               stdout=subprocess.PIPE, text=True)
    try:
        port = None
        for line in process.stdout:
            found = re.search(r"http://127\.0\.0\.1:(\d+)", line)
            if found:
                port = int(found.group(1))
                break
        if port is None:
            raise RuntimeError("the dashboard did not start")
        urllib.request.urlopen(f"http://127.0.0.1:{port}/api/status", timeout=60).read()
        seconds = time.perf_counter() - start
        rss = 0
        for line in Path(f"/proc/{process.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                rss = int(line.split()[1])
        return {"first_answer_s": seconds, "peak_rss_kb": rss}
    finally:
        process.terminate()
        process.wait(timeout=30)


def measure(quillon: Path, work: Path, count: int, note=print) -> dict:
    prefix = work / "catalogue"
    note(f"bench/make_catalogue.py {count} $WORK/catalogue")
    subprocess.run([sys.executable, str(BENCH / "make_catalogue.py"), str(count), str(prefix)], check=True)
    # The files just written are still going to the disk: wait for that, so
    # that the system's write-back does not share the machine with the first
    # rounds.
    os.sync()
    jsonl, csv_file = Path(str(prefix) + ".jsonl"), Path(str(prefix) + ".csv")
    result: dict = {"tenders": count, "jsonl_bytes": jsonl.stat().st_size, "csv_bytes": csv_file.stat().st_size}

    # Each load six times, the three in each of their orders once: a slow
    # spell of the machine falls on all of them, and each follows each of the
    # others as often. The one before matters: what it leaves of the system's
    # memory is what the next one is given (on a virtual machine, memory
    # first touched after it has lain free costs the host's work too). The
    # median wall time of each, and its highest peak RSS.
    script = work / "import.sql"
    script.write_text(f".import --csv {csv_file} t\nSELECT count(*) FROM t;\n")
    loads = {
        "csv": [quillon, "--catalogue", csv_file, "scan", "-q", "absent tender text", "--format", "json"],
        "jsonl": [quillon, "--catalogue", jsonl, "scan", "-q", "absent tender text", "--format", "json"],
        "sqlite3_import": ["sqlite3", ":memory:"],
    }
    for name, argv in loads.items():
        note(" ".join(map(str, argv)) + ("  < import.sql  # .import --csv $WORK/catalogue.csv t"
                                         if name == "sqlite3_import" else ""))
    runs: dict = {name: [] for name in loads}
    for names in itertools.permutations(loads):
        for name in names:
            with open(script) if name == "sqlite3_import" else open(os.devnull) as stdin:
                wall, rss, done = timed(loads[name], work, stdin=stdin, capture_output=True)
            runs[name].append((wall, rss, done.stdout.decode().strip()))
    load = {}
    for name, measured in runs.items():
        load[name] = {"wall_s": statistics.median(wall for wall, _, _ in measured),
                      "walls_s": [round(wall, 3) for wall, _, _ in measured],
                      "peak_rss_kb": max(rss for _, rss, _ in measured)}
        answer = measured[-1][2]
        if name == "sqlite3_import":
            load[name]["rows"] = int(answer.split()[-1])
        else:
            load[name]["answer"] = answer
    result["load"] = load

    note("quillon mcp --catalogue $WORK/catalogue.jsonl  # one process, the queries in turn")
    mcp = Mcp(quillon, jsonl)
    first_seconds, _ = mcp.call("ping")
    result["mcp_first_answer_s"] = time.perf_counter() - mcp.started
    warm_seconds, _, _ = mcp.search("warm-up: builds the search index")
    result["mcp_first_search_s"] = warm_seconds
    quillon_times, totals = {}, {}
    for q in QUERIES:
        runs = []
        for _ in range(3):
            seconds, total, _ = mcp.search(q)
            runs.append(seconds)
        quillon_times[q], totals[q] = statistics.median(runs), total
    result["mcp_peak_rss_kb"] = mcp.peak_rss_kb()
    mcp.stop()

    note("SQLite (Python's sqlite3 module): the CSV's rows in a table and an FTS5 trigram table")
    db = sqlite_database(csv_file)
    like_times = {q: statistics.median(like_search(db, "t", q) for _ in range(3)) for q in QUERIES}
    fts_times = {q: statistics.median(fts_search(db, q) for _ in range(3)) for q in QUERIES}
    db.close()
    expected = expected_totals(jsonl, QUERIES)
    result["queries"] = [{"query": q, "total": totals[q], "expected": expected[q], "quillon_ms": quillon_times[q] * 1e3,
                          "like_ms": like_times[q] * 1e3, "fts5_ms": fts_times[q] * 1e3} for q in QUERIES]
    result["search_medians_ms"] = {
        "quillon": statistics.median(quillon_times.values()) * 1e3,
        "like": statistics.median(like_times.values()) * 1e3,
        "fts5": statistics.median(fts_times.values()) * 1e3,
    }

    argv = [quillon, "--catalogue", jsonl, "scan", "-q", "solar", "--limit", "100"]
    note(" ".join(map(str, argv)))
    wall, rss, _ = timed(argv, work, capture_output=True)
    result["scan_first_answer"] = {"wall_s": wall, "peak_rss_kb": rss}
    note("quillon ui -p 0 --catalogue $WORK/catalogue.jsonl  # until GET /api/status is answered")
    result["ui_first_answer"] = first_http_answer(quillon, jsonl, work)
    return result


def verdicts(r: dict) -> list[tuple[str, str, str, bool]]:
    """(figure, value, target, met) for each target of the issue."""
    load, medians = r["load"], r["search_medians_ms"]
    sqlite_import = load["sqlite3_import"]["wall_s"]
    rows = []
    for name in ("csv", "jsonl"):
        ratio = load[name]["wall_s"] / sqlite_import
        rows.append((f"load {name}: quillon / sqlite3 .import", f"{ratio:.2f}", "≤ 0.20", ratio <= 0.2))
        rss_ratio = load[name]["peak_rss_kb"] * 1024 / r["jsonl_bytes"]
        rows.append((f"load {name}: peak RSS / JSON Lines size", f"{rss_ratio:.2f}", "≤ 1.50", rss_ratio <= 1.5))
    like_ratio = medians["quillon"] / medians["like"]
    rows.append(("search median: quillon / LIKE", f"{like_ratio:.3f}", "≤ 0.10", like_ratio <= 0.1))
    rows.append(("search median: quillon vs FTS5 trigram", f"{medians['quillon']:.2f} vs {medians['fts5']:.2f} ms",
                 "below", medians["quillon"] < medians["fts5"]))
    mcp_rss = r["mcp_peak_rss_kb"] * 1024 / r["jsonl_bytes"]
    rows.append(("mcp peak RSS / JSON Lines size", f"{mcp_rss:.2f}", "≤ 1.50", mcp_rss <= 1.5))
    wrong = [q["query"] for q in r["queries"] if q["total"] != q["expected"]]
    rows.append(("search totals equal Python's lower-casing", "all equal" if not wrong else ", ".join(wrong), "all",
                 not wrong))
    return rows


def details(r: dict) -> str:
    def table(header, rows):
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        lines += ["| " + " | ".join(str(c).replace("|", "\\|") for c in row) + " |" for row in rows]
        return "\n".join(lines)

    load = r["load"]
    parts = [f"### A catalogue of {r['tenders']:,} tenders (bench/catalogue_bench.py)\n\n"
             f"JSON Lines {r['jsonl_bytes'] / 2**20:,.0f} MiB, CSV {r['csv_bytes'] / 2**20:,.0f} MiB, "
             "generated by bench/make_catalogue.py.\n\n"
             + table(["figure", "value", "target", "met"],
                     [[a, b, c, "yes" if d else "**no**"] for a, b, c, d in verdicts(r)])]
    parts.append(table(["load", "median wall s", "each round's wall s", "peak RSS MiB"],
                       [[name, f"{load[key]['wall_s']:.2f}", ", ".join(f"{w:.2f}" for w in load[key]["walls_s"]),
                         f"{load[key]['peak_rss_kb'] / 1024:,.0f}"]
                        for key, name in (("csv", "quillon, CSV"), ("jsonl", "quillon, JSON Lines"),
                                          ("sqlite3_import", "sqlite3 `.import --csv` into :memory:"))]))
    parts.append(table(["query", "total", "quillon ms", "LIKE ms", "FTS5 trigram ms"],
                       [[f"`{q['query']}`", f"{q['total']:,}", f"{q['quillon_ms']:.2f}", f"{q['like_ms']:.2f}",
                         f"{q['fts5_ms']:.2f}"] for q in r["queries"]]))
    parts.append(table(["front end", "first answer s", "peak RSS MiB"], [
        ["scan -q solar --limit 100", f"{r['scan_first_answer']['wall_s']:.2f}",
         f"{r['scan_first_answer']['peak_rss_kb'] / 1024:,.0f}"],
        ["mcp (ping; first search)", f"{r['mcp_first_answer_s']:.2f}; {r['mcp_first_search_s']:.2f}",
         f"{r['mcp_peak_rss_kb'] / 1024:,.0f}"],
        ["ui (GET /api/status)", f"{r['ui_first_answer']['first_answer_s']:.2f}",
         f"{r['ui_first_answer']['peak_rss_kb'] / 1024:,.0f}"],
    ]))
    return "\n\n".join(parts)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(BENCH.parent / "build" / "release"))
    parser.add_argument("--count", type=int, default=1_000_000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quillon-catalogue-bench-") as work:
        result = measure(Path(args.build).resolve() / "quillon", Path(work), args.count,
                         note=lambda text: print("bench:", text, file=sys.stderr, flush=True))
    print(details(result))
    print(json.dumps(result, indent=1, ensure_ascii=False), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
