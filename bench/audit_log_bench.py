"""The durable audit log's figures, for bench/run_bench.py: alerts per second
and p50 at 1, 16 and 64 concurrent POSTs with the log, against quillon
without it at the same count, against the disk's own fdatasync time and
against SQLite (WAL, synchronous=FULL, one transaction per alert) on the same
disk; whether space reserved ahead makes a flush cheaper on that disk; and
`audit verify` of a million entries against sha256sum of the same file."""

from __future__ import annotations

import dataclasses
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
ENTRY_BYTES = 390  # one alert's line in the log
CONNECTIONS = (64, 16, 1)

# How the probe's entry reaches the disk. An append grows the file, so each
# flush also carries the new size (and, about one flush in ten, a new block)
# through the journal. Written in place, inside space the file already has,
# the flush carries data alone, unless the space is only fallocate'd: ext4
# keeps such extents "unwritten", and the first write into each block
# converts it, which is metadata again. Zeros written and flushed once make
# the space plain written blocks.
PLACEMENTS = {
    "append": "an append that grows the file",
    "reserved": "a write inside space reserved ahead with fallocate alone",
    "zero_filled": "a write inside space reserved ahead and filled with zeros once",
}
RESERVED_BYTES = 4 << 20


def device_of(directory: Path) -> str:
    done = subprocess.run(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "--target", str(directory)],
                          capture_output=True, text=True, check=True)
    return done.stdout.strip()


class SyncProbe:
    """One file, written an entry at a time as `placement` says, each entry flushed alone."""

    def __init__(self, directory: Path, placement: str):
        self.path = directory / f"fdatasync-probe-{placement}"
        self.append = placement == "append"
        self.fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | (os.O_APPEND if self.append else 0),
                          0o600)
        self.offset = 0
        self.times: list[float] = []
        if self.append:
            return
        try:
            os.posix_fallocate(self.fd, 0, RESERVED_BYTES)
            if placement == "zero_filled":
                chunk = bytes(1 << 20)
                for offset in range(0, RESERVED_BYTES, len(chunk)):
                    os.pwrite(self.fd, chunk, offset)
            os.fdatasync(self.fd)
        except OSError:
            self.close()
            raise

    def sync(self, count: int) -> None:
        entry = b"x" * ENTRY_BYTES
        for _ in range(count):
            if self.append:
                os.write(self.fd, entry)
            else:
                if self.offset + ENTRY_BYTES > RESERVED_BYTES:
                    raise RuntimeError("the probe wrote past the space reserved for it")
                os.pwrite(self.fd, entry, self.offset)
            self.offset += ENTRY_BYTES
            start = time.perf_counter()
            os.fdatasync(self.fd)
            self.times.append(time.perf_counter() - start)

    def close(self) -> None:
        os.close(self.fd)
        self.path.unlink()


def fdatasync_ms(directory: Path, count: int, rounds: int = 4) -> dict:
    """Median, p90 and mean milliseconds of `count` flushes of one entry in each
    placement. The placements take turns in rounds, so a slow spell of a shared
    disk falls on all of them rather than on one."""
    probes = {}
    try:
        for placement in PLACEMENTS:
            probes[placement] = SyncProbe(directory, placement)
        for round_index in range(rounds):
            order = list(probes.items())
            for _, probe in (order if round_index % 2 == 0 else order[::-1]):
                probe.sync(count // rounds + (round_index < count % rounds))
    finally:
        for probe in probes.values():
            probe.close()
    return {placement: {"median": report.median(p.times) * 1000, "p90": report.percentile(p.times, 90) * 1000,
                        "mean": sum(p.times) / len(p.times) * 1000, "count": len(p.times)}
            for placement, p in probes.items()}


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

    result["fdatasync_ms"] = fdatasync_ms(disk, 50 if h.quick else 200)

    script = h.work / "post.lua"
    script.write_text(POST_SCRIPT)
    log = disk / "bench.jsonl"
    servers = {}
    for name, extra in (("without_log", []), ("with_log", ["--audit-log", log])):
        process, port = start_hud(h, ["ui", "-p", "0", *extra])
        servers[name] = (process, port, extra)
        wrk(h, port, "/api/alert", 1, ["-s", script])  # warm
    # Both servers run throughout and take turns, so a busy spell of the
    # machine slows both rather than the one that happened to be running.
    runs: dict = {name: {n: [] for n in CONNECTIONS} for name in servers}
    for round_index in range(1 if h.quick else 3):
        for count_index, connections in enumerate(CONNECTIONS):
            order = list(servers) if (round_index + count_index) % 2 == 0 else list(servers)[::-1]
            for name in order:
                text = wrk(h, servers[name][1], "/api/alert", seconds, ["-s", script], connections=connections)
                runs[name][connections].append(report.parse_wrk(text))
    for name, (process, _, extra) in servers.items():
        if process.poll() is not None:
            raise RuntimeError(f"quillon ui {' '.join(map(str, extra))} died under load")
        h.stop(process)
        every = [r for rows in runs[name].values() for r in rows]
        result[name] = {
            "connections": {str(n): {"rps": report.median(r.rps for r in rows),
                                     "p50_ms": report.median(r.p50_ms for r in rows),
                                     "p99_ms": report.median(r.p99_ms for r in rows),
                                     "runs": [dataclasses.asdict(r) for r in rows]}
                            for n, rows in runs[name].items()},
            "non_2xx": sum(r.non_2xx for r in every), "socket_errors": sum(r.socket_errors for r in every)}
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


def details(audit: dict) -> str:
    """The durable log's section of RESULTS.md: every connection count of both
    servers, SQLite's one writer, and the flush probes."""
    rows = []
    for key, name in (("without_log", "quillon ui"), ("with_log", "quillon ui --audit-log")):
        at = audit[key]["connections"]
        rows.append([name, *(cell for n in CONNECTIONS
                             for cell in (report.thousands(at[str(n)]["rps"]), f"{at[str(n)]['p50_ms']:.2f}"))])
    with_log, without = audit["with_log"]["connections"], audit["without_log"]["connections"]
    rows.append(["with ÷ without the log",
                 *(cell for n in CONNECTIONS
                   for cell in (f"{with_log[str(n)]['rps'] / without[str(n)]['rps']:.2f} ×", "—"))])
    rows.append([f"SQLite {audit['sqlite']['version']}, WAL, synchronous=FULL, one transaction per alert",
                 *(["—", "—"] * (len(CONNECTIONS) - 1)), report.thousands(audit["sqlite"]["alerts_per_s"]), "—"])
    sync = audit["fdatasync_ms"]
    append = sync["append"]["median"]
    ceiling = report.one_flush_ceiling(without["1"]["rps"], append / 1000)
    probes = [[PLACEMENTS[placement], f"{figures['median']:.3f}", f"{figures['p90']:.3f}", f"{figures['mean']:.3f}",
               f"{figures['median'] / append:.2f} ×", str(figures["count"])]
              for placement, figures in sync.items()]
    verify = audit["verify"]
    return (f"### The durable audit log\n\nOn `{audit['device']}` (the build tree's disk, not a tmpfs). POST "
            f"`/api/alert`, `Connection: close`, wrk at {', '.join(map(str, CONNECTIONS))} connections, both "
            "servers running throughout and taking turns, the median of the rounds; SQLite is one Python writer "
            "on the same disk. One flush per alert would allow one client "
            f"1 ÷ (1 ÷ {report.thousands(without['1']['rps'])} + {append:.3f} ms) = {report.thousands(ceiling)} "
            "alerts/s.\n\n"
            + report.markdown_table(["writer", *(f"{label} ({n})" for n in CONNECTIONS
                                                 for label in ("alerts/s", "p50 ms"))], rows)
            + f"\n\nfdatasync of one {ENTRY_BYTES}-byte entry, each flushed alone, the placements taking turns "
            f"({RESERVED_BYTES >> 20} MiB reserved ahead, written in place at increasing offsets): after "
            f"{PLACEMENTS['append']}: {append:.3f} ms; after {PLACEMENTS['reserved']}: "
            f"{sync['reserved']['median']:.3f} ms; after {PLACEMENTS['zero_filled']}: "
            f"{sync['zero_filled']['median']:.3f} ms (medians).\n\n"
            + report.markdown_table(["fdatasync after", "median ms", "p90 ms", "mean ms", "median vs append",
                                     "flushes"], probes)
            + f"\n\n`audit verify` of {verify['entries']:,} entries ({verify['bytes']:,} bytes, in the page "
            f"cache): {verify['quillon_s']:.3f} s; `sha256sum` of the same file: {verify['sha256sum_s']:.3f} s "
            "(medians).")
