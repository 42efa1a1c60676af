#!/usr/bin/env python3
"""Runs every performance measurement of quillon and its peers in one go and
writes bench/RESULTS.md (the figures against their targets) and
bench/results/raw.json (every figure and tool report behind them).

Usage: bench/run_bench.py [--build build/release] [--note TEXT] [--quick] [--only KEY,...]
`make bench` installs the tools, builds, and runs this. --only runs the named
measurements alone (hud, download, mcp, startup, test_latency, rss, dispatch,
scaling, catalogue, audit_log, ocds, gst) and, unless --out says otherwise, writes its
report into a new temporary directory rather than over bench/RESULTS.md.
Load goes only to servers this script starts on 127.0.0.1; each is stopped
by its own pid.
A measurement that fails is reported as "not measured" and makes the exit
status 1, after the results have been written."""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import datetime
import json
import os
import platform
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

import audit_log_bench
import bench_report as report
import catalogue_bench
import download_bench
import gst_bench
import ocds_bench

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
PEER_MCP = BENCH / "peers" / "mcp_server.mjs"
TIME = "/usr/bin/time"
HUD_START = re.compile(r"Web HUD live at http://127\.0\.0\.1:(\d+)")


class Harness:
    """Keeps the commands shown in RESULTS.md, the raw record, and every
    process started, so that each one is stopped on the way out."""

    def __init__(self, build: Path, work: Path, quick: bool):
        self.build = build
        self.quillon = build / "quillon"
        self.work = work
        self.quick = quick
        self.commands: list[str] = []
        self.raw: dict = {}
        self.processes: list[subprocess.Popen] = []

    def show(self, argv) -> str:
        """A command as the report prints it: paths relative to the repository,
        the run's own directory and ports as $WORK and $PORT. A string is
        taken as already written out (for pipelines)."""
        text = argv if isinstance(argv, str) else " ".join(shlex.quote(str(a)) for a in argv)
        text = text.replace(str(ROOT) + "/", "").replace(str(self.work), "$WORK")
        return re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:$PORT", text)

    def note(self, argv) -> None:
        text = self.show(argv)
        if text not in self.commands:
            self.commands.append(text)

    def run(self, argv, **kwargs) -> subprocess.CompletedProcess:
        self.note(argv)
        return subprocess.run([str(a) for a in argv], check=True, **kwargs)

    def start(self, argv, **kwargs) -> subprocess.Popen:
        self.note(argv)
        process = subprocess.Popen([str(a) for a in argv], **kwargs)
        self.processes.append(process)
        return process

    # SIGTERM, not SIGINT: a shell without job control starts background
    # commands with SIGINT ignored, and a child keeps that, so Ctrl+C's signal
    # would not stop quillon when make bench itself runs in the background.
    def stop(self, process: subprocess.Popen, sig=signal.SIGTERM) -> None:
        if process.poll() is None:
            process.send_signal(sig)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process in self.processes:
            self.processes.remove(process)

    def stop_all(self) -> None:
        for process in list(self.processes):
            self.stop(process)


# --- machine ---------------------------------------------------------------

def first_line(argv) -> str:
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return "missing"
    text = (done.stdout.strip() or done.stderr.strip()).splitlines()
    return text[0] if text else "?"


def machine() -> dict:
    cpu = "unknown"
    with contextlib.suppress(OSError):
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem_kb = 0
    with contextlib.suppress(OSError, ValueError):
        mem_kb = int(re.search(r"MemTotal:\s+(\d+)", Path("/proc/meminfo").read_text()).group(1))
    sdk = json.loads((BENCH / "peers" / "node_modules" / "@modelcontextprotocol" / "sdk" / "package.json")
                     .read_text())["version"] if (BENCH / "peers" / "node_modules").exists() else "not installed"
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "nproc": first_line(["nproc"]),
        "cpu": cpu,
        "kernel": platform.release(),
        "memory_gib": round(mem_kb / 1048576, 1),
        "load_at_start": os.getloadavg(),
        "git": first_line(["git", "-C", str(ROOT), "describe", "--always", "--dirty"]),
        "tools": [
            first_line(["g++", "--version"]),
            first_line(["nginx", "-v"]).replace("nginx version: ", ""),
            "Node.js " + first_line(["node", "--version"]),
            f"@modelcontextprotocol/sdk {sdk}",
            first_line(["wrk", "--version"]).split(" [")[0],
            first_line(["hyperfine", "--version"]),
            " ".join(first_line(["curl", "--version"]).split()[:2]),
            first_line(["jq", "--version"]),
        ],
    }


# --- helpers ---------------------------------------------------------------

def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port: int, process: subprocess.Popen, seconds: float = 10) -> None:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"server ended with status {process.returncode} before listening")
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on 127.0.0.1:{port}")


def start_hud(h: Harness, mode: str | list) -> tuple[subprocess.Popen, int]:
    """`quillon MODE -p 0`, or quillon with the given arguments."""
    args = [mode, "-p", "0"] if isinstance(mode, str) else mode
    mode = args[0]
    out = h.work / f"{mode}.out"
    with out.open("w") as log:  # the child keeps its own copy of the descriptor
        process = h.start([h.quillon, *args], stdout=log, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        match = HUD_START.search(out.read_text(errors="replace"))
        if match:
            return process, int(match.group(1))
        if process.poll() is not None:
            raise RuntimeError(f"quillon {mode} ended: {out.read_text(errors='replace')}")
        time.sleep(0.05)
    raise RuntimeError(f"no start line from quillon {mode}")


def vm_hwm_kb(pid: int) -> int:
    return report.proc_vm_hwm_kb(Path(f"/proc/{pid}/status").read_text())


def children(pid: int) -> list[int]:
    with contextlib.suppress(OSError):
        return [int(p) for p in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    return []


def curl(h: Harness, url: str, name: str) -> tuple[dict, bytes]:
    headers, body = h.work / f"{name}.headers", h.work / f"{name}.body"
    h.run(["curl", "-sS", "--max-time", "10", "-D", headers, "-o", body, url])
    fields = {}
    for line in headers.read_text(errors="replace").splitlines()[1:]:
        if ":" in line:
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.strip()
    return fields, body.read_bytes()


def time_v(h: Harness, argv, **kwargs) -> tuple[float, int, subprocess.CompletedProcess]:
    """Wall seconds, peak RSS (KiB) and the finished process of one run under GNU time."""
    report_file = h.work / "time-v.txt"
    start = time.perf_counter()
    done = h.run([TIME, "-v", "-o", report_file, *argv], **kwargs)
    wall = time.perf_counter() - start
    return wall, report.time_v_max_rss_kb(report_file.read_text()), done


# --- web HUD against nginx -------------------------------------------------

NGINX_FILES = {"/": "index.html", "/api/status": "api_status.json", "/api/tenders": "api_tenders.json"}


def start_nginx(h: Harness, captured: dict, directory: str = "nginx") -> tuple[subprocess.Popen, int]:
    """nginx serving captured[route]["body"] for each route of NGINX_FILES, from $WORK/directory."""
    prefix = h.work / directory
    (prefix / "www").mkdir(parents=True)
    for route, name in NGINX_FILES.items():
        (prefix / "www" / name).write_bytes(captured[route]["body"])
    port = free_port()
    conf = (BENCH / "nginx.conf.in").read_text()
    for key, value in {"@PREFIX@": str(prefix), "@PORT@": str(port),
                       "@TYPE_ROOT@": captured["/"]["content-type"],
                       "@TYPE_STATUS@": captured["/api/status"]["content-type"],
                       "@TYPE_TENDERS@": captured["/api/tenders"]["content-type"]}.items():
        conf = conf.replace(key, value)
    (prefix / "nginx.conf").write_text(conf)
    # As root, nginx's workers run as nobody: they must be able to read the files.
    for path in [h.work, prefix, prefix / "www", *(prefix / "www").iterdir()]:
        path.chmod(0o755 if path.is_dir() else 0o644)
    with (h.work / "nginx.stderr").open("w") as log:
        process = h.start(["nginx", "-p", prefix, "-c", prefix / "nginx.conf", "-e", prefix / "error.log"],
                          stdout=subprocess.DEVNULL, stderr=log)
    wait_for_port(port, process)
    return process, port


def wrk(h: Harness, port: int, route: str, seconds: int, extra=(), connections: int = 64) -> str:
    argv = ["wrk", f"-t{min(2, connections)}", f"-c{connections}", f"-d{seconds}s", "--latency", "-H",
            "Connection: close", *extra, f"http://127.0.0.1:{port}{route}"]
    h.note(argv)
    return subprocess.run(argv, capture_output=True, text=True, check=True).stdout


def file_name(route: str) -> str:
    return route.strip("/").replace("/", "-") or "root"


def measure_hud(h: Harness) -> dict:
    seconds = 2 if h.quick else 5
    rounds = 1 if h.quick else 3
    hud_process, hud_port = start_hud(h, "ui")
    captured = {}
    for route in report.HUD_ROUTES:
        headers, body = curl(h, f"http://127.0.0.1:{hud_port}{route}", f"quillon-{file_name(route)}")
        captured[route] = {"content-type": headers["content-type"], "body": body, "headers": headers}
    nginx_process, nginx_port = start_nginx(h, captured)

    # The comparison only means something if the peer sends what we send.
    for route in report.HUD_ROUTES:
        headers, body = curl(h, f"http://127.0.0.1:{nginx_port}{route}", f"nginx-{file_name(route)}")
        ours = captured[route]
        problems = [what for what, ok in (
            ("body", body == ours["body"]),
            ("Content-Type", headers.get("content-type") == ours["content-type"]),
            ("Access-Control-Allow-Origin", headers.get("access-control-allow-origin") == "*"),
            ("Connection", headers.get("connection") == "close")) if not ok]
        if problems:
            raise RuntimeError(f"nginx's {route} differs from quillon's in: {', '.join(problems)}")
        captured[route]["nginx_headers"] = headers

    servers = {"quillon": hud_port, "nginx": nginx_port}
    for port in servers.values():  # connections and caches warm, page cache filled
        wrk(h, port, "/", 1)
    runs: dict = {route: {name: [] for name in servers} for route in report.HUD_ROUTES}
    for round_index in range(rounds):
        for route in report.HUD_ROUTES:
            # Alternate who goes first, so neither always meets the other's TIME_WAIT sockets.
            order = list(servers) if round_index % 2 == 0 else list(servers)[::-1]
            for name in order:
                text = wrk(h, servers[name], route, seconds)
                runs[route][name].append({"report": text, **dataclasses.asdict(report.parse_wrk(text))})

    if hud_process.poll() is not None:
        raise RuntimeError("quillon ui died under load")
    hud_rss = vm_hwm_kb(hud_process.pid)
    nginx_pids = [nginx_process.pid, *children(nginx_process.pid)]
    nginx_rss = sum(vm_hwm_kb(pid) for pid in nginx_pids)
    h.stop(hud_process)
    h.stop(nginx_process, signal.SIGQUIT)  # nginx's graceful stop; it sets its own handler

    result = {"seconds_per_run": seconds, "rounds": rounds, "quillon_peak_rss_kb": hud_rss,
              "nginx_peak_rss_kb_all_processes": nginx_rss, "nginx_processes": len(nginx_pids)}
    for route in report.HUD_ROUTES:
        result[route] = {"bytes": len(captured[route]["body"]),
                         "content_type": captured[route]["content-type"],
                         "quillon_headers": captured[route]["headers"],
                         "nginx_headers": captured[route]["nginx_headers"]}
        for name in servers:
            rows = runs[route][name]
            result[route][name] = {
                "rps": report.median(r["rps"] for r in rows),
                "p50_ms": report.median(r["p50_ms"] for r in rows),
                "p99_ms": report.median(r["p99_ms"] for r in rows),
                "socket_errors": sum(r["socket_errors"] for r in rows),
                "non_2xx": sum(r["non_2xx"] for r in rows),
                "runs": rows,
            }
    return result


# --- MCP against the TypeScript SDK server ---------------------------------

def mcp_commands(h: Harness) -> dict:
    return {"quillon": [h.quillon, "mcp"], "peer": ["node", PEER_MCP]}


def check_mcp_parity(h: Harness) -> None:
    text = "\n".join(report.MCP_PARITY_REQUESTS) + "\n"
    answers = {}
    for name, argv in mcp_commands(h).items():
        h.note(h.show(argv) + " < parity-requests.jsonl")
        answers[name] = subprocess.run([str(a) for a in argv], input=text, capture_output=True, text=True,
                                       timeout=60, check=True).stdout.splitlines()
    differences = report.mcp_differences(answers["quillon"], answers["peer"])
    if differences:
        raise RuntimeError("the MCP peer answers differently from quillon:\n" + "\n".join(differences))


def pipe_through(h: Harness, argv, requests: Path, name: str) -> dict:
    """Feeds the request file through a pipe (cat |) into one server process."""
    responses, time_report = h.work / f"{name}.responses", h.work / f"{name}.time"
    h.note(f"cat {requests.name} | {h.show([TIME, '-v', *argv])} > responses.jsonl")
    start = time.perf_counter()
    with responses.open("wb") as out:
        feeder = subprocess.Popen(["cat", str(requests)], stdout=subprocess.PIPE)
        server = subprocess.Popen([TIME, "-v", "-o", str(time_report), *map(str, argv)], stdin=feeder.stdout,
                                  stdout=out, stderr=subprocess.DEVNULL)
        feeder.stdout.close()
        status = server.wait()
        feeder.wait()
    wall = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"{name} exited with status {status}")
    answered = dispatched = 0
    with responses.open("rb") as lines:
        for line in lines:
            answered += 1
            dispatched += b"DISPATCHED_IN_SUB_1_SECOND" in line
    return {"wall_s": wall, "answered": answered, "dispatched": dispatched,
            "lines_per_s": answered / wall, "peak_rss_kb": report.time_v_max_rss_kb(time_report.read_text())}


def measure_mcp(h: Harness) -> dict:
    count = 20000 if h.quick else 100000
    rounds = 1 if h.quick else 3
    check_mcp_parity(h)
    requests = h.work / "requests.jsonl"
    requests.write_text("\n".join(report.mcp_load_lines(count)) + "\n")
    runs: dict = {"quillon": [], "peer": []}
    for round_index in range(rounds):
        order = list(runs) if round_index % 2 == 0 else list(runs)[::-1]
        for name in order:
            run = pipe_through(h, mcp_commands(h)[name], requests, name)
            if run["answered"] != count or run["dispatched"] != count // 10:
                raise RuntimeError(f"{name}: {run['answered']} answers with {run['dispatched']} dispatches "
                                   f"to {count} lines")
            runs[name].append(run)
    result = {"lines": count, "rounds": rounds}
    for name, rows in runs.items():
        result[name] = {"lines_per_s": report.median(r["lines_per_s"] for r in rows),
                        "peak_rss_kb": report.median(r["peak_rss_kb"] for r in rows),
                        "wall_s": report.median(r["wall_s"] for r in rows), "runs": rows}
    return result


# --- whole processes -------------------------------------------------------

def measure_startup(h: Harness) -> dict:
    """hyperfine in rounds, the order of the three commands turned each round:
    within one hyperfine run each command's samples come in one block, so a
    machine that speeds up or slows down meanwhile moves one command's figure
    against the others. Each round's ratios to /bin/true pair samples taken
    close together; the figure is the median of those."""
    rounds = 1 if h.quick else 5
    runs = 50 if h.quick else 100
    commands = [f"{shlex.quote(str(h.quillon))} --version", f"{shlex.quote(str(h.quillon))} scan", "/bin/true"]
    names = dict(zip(commands, ["--version", "scan", "/bin/true"]))
    per_round, documents = [], []
    for round_index in range(rounds):
        export = h.work / f"hyperfine-{round_index}.json"
        shift = round_index % len(commands)
        order = commands[shift:] + commands[:shift]
        h.run(["hyperfine", "-N", "--warmup", "20", "--runs", runs, "--export-json", export, *order],
              stdout=subprocess.DEVNULL)
        document = json.loads(export.read_text())
        documents.append(document)
        medians = report.hyperfine_medians(document)
        per_round.append({names[c]: medians[c] for c in commands})
    h.raw["hyperfine"] = documents
    result = {name: report.median(r[name] for r in per_round) for name in names.values()}
    result["ratios"] = {name: report.median(r[name] / r["/bin/true"] for r in per_round)
                        for name in ("--version", "scan")}
    result.update({"runs": runs, "rounds": rounds, "per_round": per_round})
    return result


def measure_test_latency(h: Harness) -> dict:
    argv = [str(h.quillon), "test"]
    h.note(h.show(argv) + "    # 30 times")
    runs = [report.verified_micros(subprocess.run(argv, capture_output=True, text=True, check=True).stdout)
            for _ in range(30)]
    return {"median": report.median(runs), "runs": runs}


def measure_rss(h: Harness, hud: dict | None, mcp: dict | None) -> dict:
    rows = {}
    for args in (["--version"], ["help"], ["scan"], ["test"]):
        _, rss, _ = time_v(h, [h.quillon, *args], stdout=subprocess.DEVNULL)
        rows["quillon " + " ".join(args)] = {"peak_rss_kb": rss, "how": "GNU time -v"}
    daemon, _ = start_hud(h, "daemon")
    time.sleep(0.5)
    rows["quillon daemon -p 0 (idle)"] = {"peak_rss_kb": vm_hwm_kb(daemon.pid), "how": "VmHWM, idle"}
    h.stop(daemon)
    if hud:
        rows["quillon ui -p 0 (under wrk)"] = {"peak_rss_kb": hud["quillon_peak_rss_kb"],
                                               "how": "VmHWM after the wrk runs"}
        rows["nginx, master + workers (under wrk)"] = {"peak_rss_kb": hud["nginx_peak_rss_kb_all_processes"],
                                                        "how": "sum of VmHWM after the wrk runs"}
    if mcp:
        rows["quillon mcp (under load)"] = {"peak_rss_kb": mcp["quillon"]["peak_rss_kb"],
                                           "how": "GNU time -v, median of the load runs"}
        rows["TypeScript SDK peer (under load)"] = {"peak_rss_kb": mcp["peer"]["peak_rss_kb"],
                                                   "how": "GNU time -v, median of the load runs"}
    return rows


# --- Google Benchmark ------------------------------------------------------

def google_benchmark(h: Harness, binary: str, *args) -> dict:
    out = h.work / f"{binary}.json"
    h.run([h.build / "bench" / binary, *args, "--benchmark_format=json", f"--benchmark_out={out}"],
          stdout=subprocess.DEVNULL)
    document = json.loads(out.read_text())
    h.raw.setdefault("google_benchmark", {})[binary] = document
    return document


def measure_dispatch(h: Harness) -> dict:
    document = google_benchmark(h, "quillon_bench", "--benchmark_filter=^BM_DispatchAlert$",
                                f"--benchmark_repetitions={3 if h.quick else 10}")
    row = report.benchmark_aggregate(document, "BM_DispatchAlert")
    return {"real_us": report.to_micros(row["real_time"], row["time_unit"]),
            "cpu_us": report.to_micros(row["cpu_time"], row["time_unit"])}


def measure_scaling(h: Harness) -> dict:
    document = google_benchmark(h, "quillon_scaling_bench")
    search = [{"tenders": int(r["tenders"]), "matches": int(r["matches"]),
               "ns_per_tender": r["time_per_tender"] * 1e9,
               "cpu_us_per_search": report.to_micros(r["cpu_time"], r["time_unit"])}
              for r in report.benchmark_rows(document, "BM_SearchPerTender/")]
    dispatch = []
    for r in document["benchmarks"]:
        if r["name"].startswith("BM_DispatchAtSpineLength/") and r.get("aggregate_name") == "median":
            dispatch.append({"spine_at_start": int(r["spine_at_start"]),
                             "real_us": report.to_micros(r["real_time"], r["time_unit"]),
                             "cpu_us": report.to_micros(r["cpu_time"], r["time_unit"])})
    spine = [{"entries": int(r["entries"]), "bytes_per_entry": r["bytes_per_entry"],
              "slot_bytes_per_entry": r["slot_bytes_per_entry"]}
             for r in report.benchmark_rows(document, "BM_SpineBytesPerEntry/")]
    return {"search": search, "dispatch": dispatch, "spine_bytes": spine}


def measure_catalogue(h: Harness) -> dict:
    """The scale benchmark (bench/catalogue_bench.py): a million generated
    tenders (a hundred thousand with --quick) against SQLite."""
    work = h.work / "catalogue"
    work.mkdir()
    return catalogue_bench.measure(h.quillon, work, 100_000 if h.quick else 1_000_000,
                                   note=h.note)


# --- the report ------------------------------------------------------------

def plural(count: int, noun: str) -> str:
    return f"{count} {noun}" + ("" if count == 1 else "s")


def details(results: dict) -> str:
    parts = []
    hud = results.get("hud")
    if hud:
        rows = []
        for route in report.HUD_ROUTES:
            for name in ("quillon", "nginx"):
                r = hud[route][name]
                rows.append([f"`{route}` ({hud[route]['bytes']:,} bytes)", name, report.thousands(r["rps"]),
                             f"{r['p50_ms']:.2f}", f"{r['p99_ms']:.2f}", str(r["socket_errors"]),
                             str(r["non_2xx"])])
        parts.append(f"### Web HUD and nginx under wrk\n\nMedian of {plural(hud['rounds'], 'round')} of "
                     f"{hud['seconds_per_run']} s per route and server, the two servers alternating; "
                     "errors and non-2xx summed over the rounds. nginx sends the same body and Content-Type, "
                     "plus `Server`, `Date` and `Last-Modified` headers that quillon does not.\n\n"
                     + report.markdown_table(["route", "server", "req/s", "p50 ms", "p99 ms", "socket errors",
                                              "non-2xx"], rows))
    mcp = results.get("mcp")
    if mcp:
        rows = [[name, report.thousands(mcp[key]["lines_per_s"]), f"{mcp[key]['wall_s']:.2f}",
                 report.mib(mcp[key]["peak_rss_kb"])]
                for key, name in (("quillon", "quillon mcp"), ("peer", "TypeScript SDK server (Node.js)"))]
        parts.append(f"### MCP through a pipe\n\n{mcp['lines']:,} request lines, every one answered; median of "
                     f"{plural(mcp['rounds'], 'run')} each, start-up included.\n\n"
                     + report.markdown_table(["server", "lines/s", "wall s", "peak RSS"], rows))
    startup = results.get("startup")
    if startup:
        ratios = {**startup.get("ratios", {}), "/bin/true": 1.0}
        rows = [[f"`{name}`", f"{startup[name] * 1000:.3f}",
                 f"{ratios.get(name, startup[name] / startup['/bin/true']):.2f} ×"]
                for name in ("--version", "scan", "/bin/true")]
        rounds = startup.get("rounds", 1)
        parts.append(f"### Start-up (hyperfine -N, {plural(rounds, 'round')} of {startup['runs']} runs per "
                     f"command, the order turned each round; medians over the rounds of each round's median "
                     f"and of its ratio to /bin/true)\n\n"
                     + report.markdown_table(["command", "ms", "vs /bin/true"], rows))
    rss = results.get("rss")
    if rss:
        rows = [[name, report.mib(r["peak_rss_kb"]), r["how"]] for name, r in rss.items()]
        parts.append("### Peak RSS of every mode\n\n" + report.markdown_table(["mode", "peak RSS", "read by"], rows))
    scaling = results.get("scaling")
    if scaling:
        rows = [[f"{r['tenders']:,}", f"{r['matches']:,}", f"{r['ns_per_tender']:.0f}",
                 f"{r['cpu_us_per_search']:,.1f}"] for r in scaling["search"]]
        parts.append("### Scaling (bench/scaling_bench.cpp)\n\nSearch for \"solar\" with a 10 lakh minimum over "
                     "synthetic tenders (one in ten about solar power):\n\n"
                     + report.markdown_table(["tenders", "matches", "ns per tender", "µs CPU per search"], rows))
        rows = [[f"{r['spine_at_start']:,}", f"{r['cpu_us']:.2f}", f"{r['real_us']:.2f}"]
                for r in scaling["dispatch"]]
        parts.append("`dispatch_alert` at a given audit-spine length (20,000 dispatches per run, median of 3):\n\n"
                     + report.markdown_table(["spine length", "µs CPU", "µs wall"], rows))
        rows = [[f"{r['entries']:,}", f"{r['bytes_per_entry']:.0f}", f"{r['slot_bytes_per_entry']:.0f}"]
                for r in scaling["spine_bytes"]]
        parts.append("Heap bytes per audit-spine entry (mallinfo2 before and after N dispatches; the slot share "
                     "is the vector's own array, unused capacity included):\n\n"
                     + report.markdown_table(["entries", "bytes per entry", "of which vector slots"], rows))
    if results.get("download"):
        parts.append(download_bench.details(results["download"]))
    if results.get("catalogue"):
        parts.append(catalogue_bench.details(results["catalogue"]))
    if results.get("audit_log"):
        parts.append(audit_log_bench.details(results["audit_log"]))
    if results.get("ocds"):
        parts.append(ocds_bench.details(results["ocds"]))
    if results.get("gst"):
        parts.append(gst_bench.details(results["gst"]))
    return "\n\n".join(parts)


def results_markdown(meta: dict, results: dict, commands: list[str], failures: dict, note: str) -> str:
    load_start = ", ".join(f"{x:.1f}" for x in meta["load_at_start"])
    load_end = ", ".join(f"{x:.1f}" for x in meta["load_at_end"])
    lines = [
        "# Benchmark results",
        "",
        f"Written by `make bench` on {meta['date']} in {meta['elapsed_s'] / 60:.1f} minutes, at `{meta['git']}`. "
        "Raw figures and every tool's report: [results/raw.json](results/raw.json).",
        "",
    ]
    if note:
        lines += [f"> {note}", ""]
    lines += [
        f"Load average (1, 5, 15 min) at the start: {load_start}; at the end: {load_end}.",
        "",
        "## Machine",
        "",
        f"- `nproc`: {meta['nproc']}; CPU: {meta['cpu']}; memory: {meta['memory_gib']} GiB",
        f"- kernel: {meta['kernel']}",
        "- tools: " + "; ".join(meta["tools"]),
        "",
        "## Figures",
        "",
        report.figures_table(report.evaluate(results)),
        "",
        "The MCP and HUD figures are ratios taken in the same run, the two servers alternating, so a busy "
        "machine slows both; `dispatch_alert` is judged on CPU time for the same reason.",
        "",
    ]
    if failures:
        lines += ["## Not measured", ""]
        lines += [f"- {name}: {text.strip().splitlines()[-1]}" for name, text in failures.items()]
        lines += [""]
    lines += ["## Details", "", details(results), "", "## Commands", "",
              "`$WORK` is a temporary directory, `$PORT` the server's port in that run.", "", "```"]
    lines += commands
    lines += ["```", ""]
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"), help="the CMake build directory")
    parser.add_argument("--note", default=os.environ.get("BENCH_NOTE", ""),
                        help="a sentence for the top of RESULTS.md (default: $BENCH_NOTE)")
    parser.add_argument("--quick", action="store_true", help="shorter runs, to try the harness itself")
    parser.add_argument("--only", default="", help="comma-separated keys of the measurements to run alone")
    parser.add_argument("--out", help="where RESULTS.md and results/raw.json go (default: bench/, or a new "
                                      "temporary directory with --only)")
    args = parser.parse_args()
    only = {key for key in args.only.split(",") if key}

    started = time.monotonic()
    meta = machine()
    results: dict = {}
    failures: dict = {}
    with tempfile.TemporaryDirectory(prefix="quillon-bench-") as work:
        h = Harness(Path(args.build).resolve(), Path(work), args.quick)
        steps = [
            ("hud", "web HUD and nginx under wrk", lambda: measure_hud(h)),
            ("download", "a status probe beside downloads of the whole list, and the download against nginx",
             lambda: download_bench.measure(h, start_hud, start_nginx, curl)),
            ("mcp", "MCP through a pipe, quillon and the SDK peer", lambda: measure_mcp(h)),
            ("startup", "start-up with hyperfine", lambda: measure_startup(h)),
            ("test_latency", "quillon test, 30 runs", lambda: measure_test_latency(h)),
            ("rss", "peak RSS of every mode", lambda: measure_rss(h, results.get("hud"), results.get("mcp"))),
            ("dispatch", "dispatch_alert in Google Benchmark", lambda: measure_dispatch(h)),
            ("scaling", "scaling benchmark", lambda: measure_scaling(h)),
            ("catalogue", "a catalogue of a million tenders against SQLite", lambda: measure_catalogue(h)),
            ("audit_log", "the durable audit log against SQLite and the disk's own flush",
             lambda: audit_log_bench.measure(h, start_hud, wrk)),
            ("ocds", "OCDS releases, a release package and a flattened CSV against jq and quillon's own layouts",
             lambda: ocds_bench.measure(h)),
            ("gst", "a GST reconciliation against Python's json.load of the 2B", lambda: gst_bench.measure(h)),
        ]
        unknown = only - {key for key, _, _ in steps}
        if unknown:
            parser.error(f"no measurement called {', '.join(sorted(unknown))}")
        steps = [step for step in steps if not only or step[0] in only]
        try:
            for key, title, step in steps:
                print(f"bench: {title}", flush=True)
                try:
                    results[key] = step()
                except Exception:  # one failed measurement must not lose the others
                    failures[key] = traceback.format_exc()
                    print(failures[key], file=sys.stderr, flush=True)
        finally:
            h.stop_all()
        commands, raw_tools = h.commands, h.raw
    if results.get("scaling"):
        largest = max(results["scaling"]["spine_bytes"], key=lambda r: r["entries"])
        results["spine_bytes"] = largest
    meta["load_at_end"] = os.getloadavg()
    meta["elapsed_s"] = time.monotonic() - started

    if args.out is None:
        args.out = tempfile.mkdtemp(prefix="quillon-bench-only-") if only else str(BENCH)
    out = Path(args.out)
    (out / "results").mkdir(parents=True, exist_ok=True)
    raw = {"meta": meta, "note": args.note, "figures": [dataclasses.asdict(r) for r in report.evaluate(results)],
           "results": results, "failures": failures, "commands": commands, "tool_reports": raw_tools}
    (out / "results" / "raw.json").write_text(json.dumps(raw, indent=1, default=str) + "\n")
    (out / "RESULTS.md").write_text(results_markdown(meta, results, commands, failures, args.note))
    print(f"bench: wrote {out / 'RESULTS.md'} and {out / 'results' / 'raw.json'} "
          f"in {meta['elapsed_s'] / 60:.1f} minutes", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
