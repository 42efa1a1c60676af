"""The durable audit log's figures, for bench/run_bench.py: alerts per second
under 64 concurrent POSTs with the log, against quillon without it, against
the disk's own fdatasync time and against SQLite (WAL, synchronous=FULL, one
transaction per alert) on the same disk; one client's latency; and
`audit verify` of a million entries against sha256sum of the same file."""

from __future__ import annotations

import hashlib
import json
import os
import sqlite3
import subprocess
import time
from pathlib import Path

import bench_report as report

GENESIS = "QUILLON-ROOT"
POST_SCRIPT = 'wrk.method = "POST"\n'
VERIFY_ENTRIES = 1_000_000


def device_of(directory: Path) -> str:
    done = subprocess.run(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "--target", str(directory)],
                          capture_output=True, text=True, check=True)
    return done.stdout.strip()


def fdatasync_seconds(directory: Path, count: int) -> list[float]:
    """Each of `count` appends of one entry's size, flushed alone."""
    path = directory / "fdatasync-probe"
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    times = []
    try:
        for _ in range(count):
            os.write(fd, b"x" * 390)
            start = time.perf_counter()
            os.fdatasync(fd)
            times.append(time.perf_counter() - start)
    finally:
        os.close(fd)
        path.unlink()
    return times


def sqlite_alerts_per_s(directory: Path, seconds: float) -> dict:
    """One writer, one transaction per alert, each entry chained as the log chains them."""
    path = directory / "peer.sqlite"
    db = sqlite3.connect(path, isolation_level=None)
    try:
        assert db.execute("PRAGMA journal_mode=WAL").fetchone()[0] == "wal"
        db.execute("PRAGMA synchronous=FULL")
        db.execute("CREATE TABLE audit(seq INTEGER PRIMARY KEY, timestamp TEXT, channel TEXT, payload_hash TEXT, "
                   "chain_hash TEXT, tender_id TEXT, recipient TEXT, entry_hash TEXT)")
        payload = hashlib.sha256(b"alert").hexdigest()
        chain = entry = GENESIS
        count = 0
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            chain = hashlib.sha256((chain + payload + "WHATSAPP_DISPATCH").encode()).hexdigest()
            entry = hashlib.sha256((entry + chain).encode()).hexdigest()
            db.execute("BEGIN")
            db.execute("INSERT INTO audit VALUES(NULL,?,?,?,?,?,?,?)",
                       (time.strftime("%Y-%m-%dT%H:%M:%S+00:00"), "WHATSAPP_DISPATCH", payload, chain,
                        "GEM/2026/B/89410", "+919876543210", entry))
            db.execute("COMMIT")
            count += 1
        elapsed = time.perf_counter() - start
    finally:
        db.close()
        for suffix in ("", "-wal", "-shm"):
            Path(str(path) + suffix).unlink(missing_ok=True)
    return {"alerts": count, "seconds": elapsed, "alerts_per_s": count / elapsed}


def write_log(path: Path, entries: int, payload_hash: str) -> None:
    """A log of `entries` entries of one catalogue tender, as the program writes them."""
    chain = entry = GENESIS
    with path.open("wb") as out:
        lines = []
        for seq in range(1, entries + 1):
            chain = hashlib.sha256((chain + payload_hash + "WHATSAPP_DISPATCH").encode()).hexdigest()
            sealed = ('{"seq":%d,"timestamp":"2026-11-20T09:30:00.123456789+00:00","channel":"WHATSAPP_DISPATCH",'
                      '"payload_hash":"%s","chain_hash":"%s","tender_id":"GEM/2026/B/89410",'
                      '"recipient":"+919876543210"' % (seq, payload_hash, chain))
            entry = hashlib.sha256((entry + sealed).encode()).hexdigest()
            lines.append('%s,"entry_hash":"%s"}\n' % (sealed, entry))
            if len(lines) == 10000:
                out.write("".join(lines).encode())
                lines.clear()
        out.write("".join(lines).encode())


def wall_seconds(argv, runs: int) -> list[float]:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return times


def measure(h, start_hud, wrk) -> dict:
    """h: run_bench's Harness; start_hud(h, args) -> (process, port); wrk(h, port, route, seconds, extra)."""
    seconds = 2 if h.quick else 5
    # On the disk of the build tree, never a tmpfs: the figures are about a real flush.
    disk = h.build / "audit-log-bench"
    disk.mkdir(exist_ok=True)
    for old in disk.iterdir():
        old.unlink()
    result: dict = {"directory": str(disk), "device": device_of(disk)}
    h.note(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "--target", disk])

    syncs = fdatasync_seconds(disk, 50 if h.quick else 200)
    result["fdatasync_ms"] = {"median": report.median(syncs) * 1000, "count": len(syncs),
                              "p90": sorted(syncs)[int(len(syncs) * 0.9)] * 1000}

    script = h.work / "post.lua"
    script.write_text(POST_SCRIPT)
    log = disk / "bench.jsonl"
    for name, extra in (("without_log", []), ("with_log", ["--audit-log", log])):
        process, port = start_hud(h, ["ui", "-p", "0", *extra])
        wrk(h, port, "/api/alert", 1, ["-s", script])  # warm
        runs = []
        for _ in range(1 if h.quick else 3):
            runs.append(report.parse_wrk(wrk(h, port, "/api/alert", seconds, ["-s", script])))
        single = report.parse_wrk(wrk(h, port, "/api/alert", seconds, ["-s", script], connections=1))
        if process.poll() is not None:
            raise RuntimeError(f"quillon ui {' '.join(map(str, extra))} died under load")
        h.stop(process)
        result[name] = {"rps": report.median(r.rps for r in runs), "p50_ms": report.median(r.p50_ms for r in runs),
                        "non_2xx": sum(r.non_2xx for r in runs) + single.non_2xx,
                        "socket_errors": sum(r.socket_errors for r in runs),
                        "one_client_p50_ms": single.p50_ms, "one_client_rps": single.rps}
    if result["with_log"]["non_2xx"] or result["without_log"]["non_2xx"]:
        raise RuntimeError(f"alerts answered other than 200: {result}")
    h.note(["quillon", "audit", "verify", log])
    check = subprocess.run([h.quillon, "audit", "verify", log], capture_output=True, text=True)
    if check.returncode != 0:
        raise RuntimeError(f"the benchmark's own log does not check: {check.stdout}{check.stderr}")
    result["with_log"]["entries"] = int(check.stdout.split(": ", 1)[1].split(" ", 1)[0])
    payload_hash = json.loads(log.read_text().split("\n", 1)[0])["payload_hash"]

    result["sqlite"] = sqlite_alerts_per_s(disk, seconds)
    result["sqlite"]["version"] = sqlite3.sqlite_version

    big = disk / "million.jsonl"
    write_log(big, 1000 if h.quick else VERIFY_ENTRIES, payload_hash)
    runs = 3 if h.quick else 5
    verify = [h.quillon, "audit", "verify", big]
    digest = ["sha256sum", big]
    h.note(verify)
    h.note(digest)
    wall_seconds(verify, 1)  # the file in the page cache for both
    result["verify"] = {"entries": 1000 if h.quick else VERIFY_ENTRIES, "bytes": big.stat().st_size,
                        "quillon_s": report.median(wall_seconds(verify, runs)),
                        "sha256sum_s": report.median(wall_seconds(digest, runs))}
    for old in disk.iterdir():
        old.unlink()
    disk.rmdir()
    return result
