"""Loading real tender data, for bench/run_bench.py: the same generated
tenders (bench/make_ocds.py) as OCDS compiled releases in JSON Lines, as one
OCDS release package, as a flattened OCDS CSV, and in quillon's own JSON
Lines and CSV layouts. Each is loaded by `quillon --catalogue FILE scan -q
<absent> --format json` under GNU time; jq's pass over the JSON Lines
releases, picking out the five fields a tender list shows, is the time
peer. The loads and jq take turns, the order turned each round.

A load that fails (a layout quillon does not read yet) is kept as failed,
with the first line of what it printed on stderr, and not tried again; the
other loads go on."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import bench_report as report

BENCH = Path(__file__).resolve().parent
ABSENT = "absent tender text"
JQ_FILTER = "[.tender.id, .tender.title, .buyer.name, .tender.value.amount, .tender.tenderPeriod.endDate]"
# key, the file's suffix after the prefix, what it is
FILES = (
    ("releases_jsonl", "-releases.jsonl", "OCDS compiled releases, JSON Lines"),
    ("package_json", "-package.json", "OCDS release package, one JSON document"),
    ("flat_csv", "-flat.csv", "flattened OCDS CSV"),
    ("own_jsonl", "-own.jsonl", "quillon's own JSON Lines"),
    ("own_csv", "-own.csv", "quillon's own CSV"),
)
# A load that takes longer is stopped and counted as failed: a reader that
# never ends must not hold up the rest of the benchmark.
TIMEOUT_S = 120
FOUND = re.compile(r"Found (\d+) Matching Tenders")


def timed(h, argv, timeout_s: float = TIMEOUT_S) -> dict:
    """One run under GNU time: wall seconds and peak RSS, or why it failed."""
    report_file = h.work / "time-v.txt"
    start = time.perf_counter()
    # A session of its own, so that a load which never ends can be stopped
    # with GNU time, its parent, rather than outliving it.
    process = subprocess.Popen(["/usr/bin/time", "-v", "-o", str(report_file), *map(str, argv)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        _, stderr = process.communicate(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return {"failed": f"no end after {timeout_s:g} s", "status": None}
    wall = time.perf_counter() - start
    if process.returncode != 0:
        # Nothing on stderr: GNU time's own first line says why ("Command
        # terminated by signal 11").
        lines = (stderr.decode(errors="replace").strip().splitlines()
                 or report_file.read_text(errors="replace").strip().splitlines()[:1])
        return {"failed": lines[0] if lines else f"exit status {process.returncode}", "status": process.returncode}
    return {"wall_s": wall, "peak_rss_kb": report.time_v_max_rss_kb(report_file.read_text())}


def tenders_found(quillon: Path, path: Path) -> int | None:
    """How many tenders a load of the file gives: the count of the scan for
    the empty query, which every tender matches."""
    try:
        done = subprocess.run([str(quillon), "--catalogue", str(path), "scan", "-q", "", "--limit", "1"],
                              capture_output=True, text=True, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return None
    match = FOUND.search(done.stdout)
    return int(match.group(1)) if done.returncode == 0 and match else None


def measure(h) -> dict:
    """h: run_bench's Harness. 200,000 tenders (20,000 with --quick)."""
    count = 20_000 if h.quick else 200_000
    rounds = 3 if h.quick else 5
    work = h.work / "ocds"
    work.mkdir()
    prefix = work / "tenders"
    h.note(["bench/make_ocds.py", "--count", count, prefix])
    start = time.perf_counter()
    subprocess.run([sys.executable, str(BENCH / "make_ocds.py"), "--count", str(count), str(prefix)], check=True)
    generate_s = time.perf_counter() - start
    # What was just written is still going to the disk: wait for that, so that
    # the write-back does not share the machine with the first rounds.
    os.sync()
    paths = {key: Path(str(prefix) + suffix) for key, suffix, _ in FILES}
    result: dict = {"tenders": count, "rounds": rounds, "generate_s": generate_s,
                    "bytes": {key: path.stat().st_size for key, path in paths.items()}}

    commands = {key: [h.quillon, "--catalogue", path, "scan", "-q", ABSENT, "--format", "json"]
                for key, path in paths.items()}
    commands["jq"] = ["jq", "-c", JQ_FILTER, paths["releases_jsonl"]]
    for key, argv in commands.items():
        h.note(h.show(argv) + (" > /dev/null" if key == "jq" else ""))
    # Read once before the rounds, so that each starts from the page cache
    # rather than the first from the disk.
    for path in paths.values():
        with path.open("rb") as f:
            while f.read(1 << 24):
                pass

    runs: dict = {key: [] for key in commands}
    failed: dict = {}
    names = list(commands)
    for round_index in range(rounds):
        shift = round_index % len(names)
        for key in names[shift:] + names[:shift]:
            if key in failed:
                continue
            run = timed(h, commands[key])
            if "failed" in run:
                run["failed"] = h.show(run["failed"])  # the run's own directory as $WORK
                failed[key] = run
            else:
                runs[key].append(run)
    if "jq" in failed:
        raise RuntimeError(f"jq failed: {failed['jq']['failed']}")

    def summary(measured: list) -> dict:
        return {"wall_s": report.median(r["wall_s"] for r in measured),
                "walls_s": [round(r["wall_s"], 3) for r in measured],
                "peak_rss_kb": max(r["peak_rss_kb"] for r in measured)}

    result["jq"] = summary(runs["jq"])
    loads = {}
    for key, _, _ in FILES:
        if key in failed:
            loads[key] = failed[key]
        else:
            loads[key] = summary(runs[key])
            loads[key]["tenders_found"] = tenders_found(h.quillon, paths[key])
    result["loads"] = loads
    return result


def details(r: dict) -> str:
    rows = []
    for key, suffix, what in FILES:
        load = r["loads"][key]
        size = f"{r['bytes'][key] / 2**20:,.1f}"
        if "failed" in load:
            rows.append([what, f"`tenders{suffix}`", size, f"failed: {load['failed']}", "—", "—", "—"])
            continue
        found = load["tenders_found"]
        rows.append([what, f"`tenders{suffix}`", size, f"{load['wall_s']:.3f}",
                     ", ".join(f"{w:.3f}" for w in load["walls_s"]), report.mib(load["peak_rss_kb"]),
                     "?" if found is None else f"{found:,}"])
    jq = r["jq"]
    rows.append(["jq -c over the JSON Lines releases", "`tenders-releases.jsonl`",
                 f"{r['bytes']['releases_jsonl'] / 2**20:,.1f}", f"{jq['wall_s']:.3f}",
                 ", ".join(f"{w:.3f}" for w in jq["walls_s"]), report.mib(jq["peak_rss_kb"]), "—"])
    return (f"### Real tender data: OCDS (bench/ocds_bench.py)\n\n{r['tenders']:,} generated tenders "
            f"(bench/make_ocds.py, {r['generate_s']:.1f} s), the same in each file. Each load is "
            f"`quillon --catalogue FILE scan -q \"{ABSENT}\" --format json`; jq's filter is `{JQ_FILTER}`, its "
            f"output to /dev/null. The median wall time of {r['rounds']} rounds, "
            "the loads and jq taking turns; the highest peak RSS (GNU time -v); tenders found is the count "
            "of a scan for the empty query. A failed load is not tried again.\n\n"
            + report.markdown_table(["file", "name", "MiB", "median wall s", "each round's wall s", "peak RSS",
                                     "tenders found"], rows))
