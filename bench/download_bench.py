#!/usr/bin/env python3
"""The full tender list under load, for bench/run_bench.py: `quillon ui` over
a generated catalogue (bench/make_catalogue.py) and nginx serving the bytes
quillon sends for it.

Status probe: GET /api/status, one new connection each, one after another,
timed from connect to the reply's last byte; first with nothing else going
on, then while another process downloads the whole GET /api/tenders over and
over as fast as it can read. A server that writes a long reply in one go
keeps every other client waiting until it is done; the probe's p99 beside
the download shows that wait.
Download: the whole list from each server with curl, the two alternating.

The download loop runs in its own process (this file, `download-loop PORT
PATH`) so that its reading does not share the probe's interpreter lock."""

from __future__ import annotations

import contextlib
import json
import random
import select
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import bench_report as report

BENCH = Path(__file__).resolve().parent
LIST = "/api/tenders"
STATUS = "/api/status"
PROBE_TIMEOUT_S = 5.0
# The loop stops by itself after this long, should nothing stop it.
LOOP_LIFETIME_S = 300.0
PHASE_LIMIT_S = 45.0
PROBE_PAUSE_S = 0.005  # on average


def file_name(route: str) -> str:
    return route.strip("/").replace("/", "-") or "root"


def request_bytes(port: int, path: str) -> bytes:
    return (f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n").encode()


def probe(port: int, path: str = STATUS) -> float:
    """Seconds from connect to the last byte of one reply, which must be a
    whole 200: a reply cut short must not read as a quick one."""
    request = request_bytes(port, path)
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=PROBE_TIMEOUT_S) as s:
        s.sendall(request)
        received = b""
        expected = None
        while expected is None or len(received) < expected:
            chunk = s.recv(65536)
            if not chunk:
                break
            received += chunk
            if expected is None:
                head = report.reply_head(received)
                if head is not None:
                    expected = head.head_bytes + head.content_length
        elapsed = time.perf_counter() - start
    report.check_reply(received, 200)
    return elapsed


def probes(port: int, count: int, seconds: float = PHASE_LIMIT_S) -> list[float]:
    """Milliseconds of up to count probes; fewer if they take longer than
    seconds in all, so that a server that makes each one wait long still
    gives its figure within the bench's time. A random pause between two
    probes spreads them over many downloads and over every point of each,
    where back to back a fast server's few hundred would all fall within
    one or two downloads."""
    pauses = random.Random(port)
    deadline = time.monotonic() + seconds
    times = []
    while len(times) < count and time.monotonic() < deadline:
        times.append(probe(port) * 1000)
        time.sleep(pauses.uniform(0, 2 * PROBE_PAUSE_S))
    return times


class Stop(Exception):
    pass


def download_loop(port: int, path: str) -> int:
    """Downloads path again and again into one reused buffer; prints "ready"
    after the first whole reply and, when sent SIGTERM, one JSON line of what
    it read. A reply cut short is counted, not retried around."""
    def stop(*_):
        raise Stop

    signal.signal(signal.SIGTERM, stop)
    request = request_bytes(port, path)
    buffer = bytearray(1 << 20)
    view = memoryview(buffer)
    done = {"downloads": 0, "bytes": 0, "short": 0, "errors": 0, "error": ""}
    started = time.monotonic()
    try:
        while time.monotonic() - started < LOOP_LIFETIME_S:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                    s.sendall(request)
                    head_text, head, body = b"", None, 0
                    while True:
                        n = s.recv_into(view)
                        if n == 0:
                            break
                        if head is None:
                            head_text += bytes(view[:n])
                            head = report.reply_head(head_text)
                            if head is not None:
                                body = len(head_text) - head.head_bytes
                        else:
                            body += n
                        done["bytes"] += n
                        if head is not None and body >= head.content_length:
                            break
                if head is not None and head.status == 200 and body == head.content_length:
                    done["downloads"] += 1
                    if done["downloads"] == 1:
                        print("ready", flush=True)
                else:
                    done["short"] += 1
            except (OSError, ValueError) as error:
                done["errors"] += 1
                done["error"] = str(error)
                time.sleep(0.01)
    except Stop:
        pass
    done["seconds"] = time.monotonic() - started
    print(json.dumps(done), flush=True)
    return 0


class Loop:
    """The download loop as a child process that the harness stops."""

    def __init__(self, h, port: int):
        self.h = h
        # Not h.start: the report shows the loop's command once, without its port.
        self.process = subprocess.Popen([sys.executable, str(BENCH / "download_bench.py"), "download-loop",
                                         str(port), LIST], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        h.processes.append(self.process)

    def wait_ready(self, seconds: float = 30) -> None:
        ready, _, _ = select.select([self.process.stdout], [], [], seconds)
        line = self.process.stdout.readline() if ready else b""
        if line.strip() != b"ready":
            self.h.stop(self.process)
            raise RuntimeError(f"the download loop did not finish a first download: {line!r}")

    def stop(self) -> dict:
        self.h.stop(self.process)
        lines = self.process.stdout.read().decode(errors="replace").strip().splitlines()
        self.process.stdout.close()
        if not lines:
            raise RuntimeError("the download loop ended without its figures")
        return json.loads(lines[-1])


def probe_rounds(h, port: int, count: int, process: subprocess.Popen, name: str) -> dict:
    probes(port, 20)  # the server's and the probe's own code and caches warm
    alone = probes(port, count)
    loop = Loop(h, port)
    loop.wait_ready()
    start = time.monotonic()
    try:
        beside = probes(port, count)
    except BaseException:
        h.stop(loop.process)
        raise
    seconds = time.monotonic() - start
    downloads = loop.stop()
    if process.poll() is not None:
        raise RuntimeError(f"{name} ended during the downloads")
    if downloads["short"] or downloads["errors"]:
        raise RuntimeError(f"{name}: {downloads['short']} downloads cut short and {downloads['errors']} "
                           f"failed beside the probe ({downloads['error']})")
    return {"alone": report.latency_summary(alone), "beside": report.latency_summary(beside),
            "probe_seconds_beside": seconds, "downloads": downloads,
            "alone_ms": [round(x, 3) for x in alone], "beside_ms": [round(x, 3) for x in beside]}


def curl_download(h, port: int, length: int) -> float:
    argv = ["curl", "-sS", "--max-time", "30", "-o", "/dev/null", "-w", "%{http_code} %{size_download} %{time_total}",
            f"http://127.0.0.1:{port}{LIST}"]
    h.note(argv)
    out = subprocess.run(argv, capture_output=True, text=True, check=True, timeout=60).stdout.split()
    if out[0] != "200" or int(out[1]) != length:
        raise RuntimeError(f"curl read status {out[0]} and {out[1]} bytes of the list's {length}")
    return float(out[2])


def measure(h, start_hud, start_nginx, curl) -> dict:
    """h is run_bench's Harness; the other three are its helpers of those names."""
    count = 20_000 if h.quick else 100_000
    probe_count = 150 if h.quick else 400
    rounds = 3 if h.quick else 9
    work = h.work / "download"
    work.mkdir()
    prefix = work / "catalogue"
    h.note(f"bench/make_catalogue.py {count} $WORK/download/catalogue")
    subprocess.run([sys.executable, str(BENCH / "make_catalogue.py"), str(count), str(prefix)], check=True)

    with contextlib.ExitStack() as started:  # each server stopped however the measurement ends
        hud_process, hud_port = start_hud(h, ["ui", "-p", "0", "--catalogue", Path(str(prefix) + ".jsonl")])
        started.callback(h.stop, hud_process)
        captured = {}
        for route in report.HUD_ROUTES:
            headers, body = curl(h, f"http://127.0.0.1:{hud_port}{route}", f"download-quillon-{file_name(route)}")
            captured[route] = {"content-type": headers["content-type"], "body": body}
        nginx_process, nginx_port = start_nginx(h, captured, "nginx-download")
        started.callback(h.stop, nginx_process, signal.SIGQUIT)  # nginx's graceful stop
        for route in (STATUS, LIST):
            _, body = curl(h, f"http://127.0.0.1:{nginx_port}{route}", f"download-nginx-{file_name(route)}")
            if body != captured[route]["body"]:
                raise RuntimeError(f"nginx's {route} differs from quillon's")
        servers = {"quillon": (hud_port, hud_process), "nginx": (nginx_port, nginx_process)}
        length = len(captured[LIST]["body"])

        times: dict = {name: [] for name in servers}
        for port, _ in servers.values():
            curl_download(h, port, length)  # the page cache and each server's first touch of its pages
        for round_index in range(rounds):
            order = list(servers) if round_index % 2 == 0 else list(servers)[::-1]
            for name in order:
                times[name].append(curl_download(h, servers[name][0], length))

        h.note(f"bench/download_bench.py download-loop $PORT {LIST}  # beside up to {probe_count} GET {STATUS}, "
               "each a new connection")
        result = {"tenders": count, "list_bytes": length, "status_bytes": len(captured[STATUS]["body"]),
                  "probes": probe_count, "download_rounds": rounds}
        for name, (port, process) in servers.items():
            result[name] = {"download_s": report.median(times[name]), "downloads_s": times[name],
                            **probe_rounds(h, port, probe_count, process, name)}
        return result


def details(r: dict) -> str:
    rows = []
    for name in ("quillon", "nginx"):
        alone, beside, loop = r[name]["alone"], r[name]["beside"], r[name]["downloads"]
        rows.append([name, f"{alone['count']} / {beside['count']}", f"{alone['p50_ms']:.2f}", f"{alone['p99_ms']:.2f}",
                     f"{beside['p50_ms']:.2f}", f"{beside['p99_ms']:.2f}", f"{beside['p99_ms'] - alone['p99_ms']:+.2f}",
                     f"{beside['max_ms']:.2f}",
                     f"{loop['downloads']:,} in {loop['seconds']:.1f} s, "
                     f"{loop['bytes'] / loop['seconds'] / 1e6:,.0f} MB/s",
                     f"{r[name]['download_s'] * 1000:.1f}"])
    return (f"### The full tender list beside a status probe (bench/download_bench.py)\n\n"
            f"`quillon ui --catalogue` over {r['tenders']:,} generated tenders; `GET {LIST}` is "
            f"{r['list_bytes']:,} bytes, `GET {STATUS}` {r['status_bytes']:,}, and nginx serves the same bytes. "
            f"Up to {r['probes']} probes of `{STATUS}` one after another (fewer if they take over "
            f"{PHASE_LIMIT_S:.0f} s) with a random pause of {PROBE_PAUSE_S * 1000:.0f} ms on average between two, "
            "each a new connection, timed from connect to the last byte: alone, then "
            "while another process downloads the whole list in a loop as fast as it reads. The download: curl, "
            f"the median of {r['download_rounds']} runs per server, the two alternating.\n\n"
            + report.markdown_table(["server", "probes alone / beside", "p50 alone ms", "p99 alone ms",
                                     "p50 beside ms", "p99 beside ms", "p99 beside − alone", "max beside ms",
                                     "list downloads meanwhile", "list download ms"], rows))


def main() -> int:
    if len(sys.argv) == 4 and sys.argv[1] == "download-loop":
        return download_loop(int(sys.argv[2]), sys.argv[3])
    sys.exit("Usage: bench/download_bench.py download-loop PORT PATH\n"
             "(the whole measurement alone: bench/run_bench.py --only download)")


if __name__ == "__main__":
    sys.exit(main())
