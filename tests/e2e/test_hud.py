"""The web HUD over real sockets: start lines, routes, framing, alerts, refusals, load."""
import concurrent.futures
import hashlib
import json
import os
import re
import resource
import select
import socket
import struct
import subprocess
import time
import unittest

import quillon_e2e

ANSI = re.compile(rb"\x1b\[[0-9;]*m")
START_LINE = re.compile(rb"^\[\+\] Quillon Web HUD live at http://127\.0\.0\.1:(\d+)$")
NOT_FOUND = (b"HTTP/1.1 404 NOT FOUND\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
             b"Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nNot Found")
FORBIDDEN = (b"HTTP/1.1 403 FORBIDDEN\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
             b"Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nForbidden")
TENDERS = (
    '[{"tender_id":"GEM/2026/B/89410","title":"Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power '
    'Plant","ministry_dept":"Ministry of New and Renewable Energy (MNRE)","estimated_value_inr":85000000.0,'
    '"emd_amount_inr":1700000.0,"bid_end_date":"2026-11-20 15:00 IST","category":"Solar & Renewable Energy",'
    '"location":"Rajasthan / National","portal":"GeM","verified_hash":"a4f89d318e209bf1a4c810"},'
    '{"tender_id":"CPPP/2026/IT/4412","title":"Turnkey CCTV Surveillance & AI Edge Facial Recognition for 12 '
    'Central Prisons","ministry_dept":"Ministry of Home Affairs (MHA)","estimated_value_inr":142000000.0,'
    '"emd_amount_inr":2840000.0,"bid_end_date":"2026-11-28 17:00 IST","category":"IT Infrastructure & Security",'
    '"location":"Delhi NCR","portal":"CPPP","verified_hash":"98cb110023a4b981cd32"},'
    '{"tender_id":"GEM/2026/MED/1094","title":"Annual Procurement of Hospital ICU Monitors & Automated '
    'Ventilators","ministry_dept":"All India Institute of Medical Sciences (AIIMS)","estimated_value_inr":45000000.0,'
    '"emd_amount_inr":900000.0,"bid_end_date":"2026-11-15 14:00 IST","category":"Medical & Hospital Equipment",'
    '"location":"New Delhi","portal":"GeM","verified_hash":"bc441098ef320911aa"}]').encode()
AUCTIONS = (
    '[{"property_id":"IBAPI-SBI-DEL-9081","bank_name":"State Bank of India (SAMB)","asset_type":"Industrial '
    'Manufacturing Plant & Land (4.5 Acres)","reserve_price_inr":42000000.0,"emd_inr":4200000.0,'
    '"auction_date":"2026-11-25 11:30 IST","city":"Faridabad Industrial Area, Haryana",'
    '"discount_vs_market":"38% Below Circle Valuation"},{"property_id":"IBAPI-PNB-MUM-2214",'
    '"bank_name":"Punjab National Bank","asset_type":"Commercial Office Floor (8,200 sq.ft)",'
    '"reserve_price_inr":68000000.0,"emd_inr":6800000.0,"auction_date":"2026-12-02 12:00 IST",'
    '"city":"Bandra Kurla Complex, Mumbai","discount_vs_market":"42% Discounted Liquidation"}]').encode()
START_TAIL = [
    b"    - Zero-Cost Alternative To: Paid Tender Alert Subscriptions, Bid Aggregator Portals & Procurement "
    b"Intelligence Services",
    b"    - Active Sentinel: GeM, CPPP, IBAPI Auctions, ICEGATE & Circle Rates",
    b"    - Memory Footprint: ~11.4 MB RAM (100% On-Device, Air-Gapped)",
]
GENESIS = "QUILLON-ROOT"


def status_body(port):
    return ('{"active_auctions":2,"active_tenders":3,"app":"Quillon","port":%d,"ram_mb":11.4,'
            '"status":"ACTIVE_SENTINEL","version":"1.0.0"}' % port).encode()


def framed(status, content_type, body, guarded=False):
    """A whole reply; `guarded`: the server holds the user's own data (a loaded catalogue or an audit log),
    so its replies invite no other site to read them."""
    others = b"" if guarded else b"Access-Control-Allow-Origin: *\r\n"
    return (b"HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n"
            % (status, content_type, len(body), others)) + body


class Hud:
    """A running `quillon <args>` serving on a port the system chose; its output read up to the start lines."""

    def __init__(self, args, env_extra=None, preexec_fn=None):
        self.proc = subprocess.Popen([quillon_e2e.BINARY, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=quillon_e2e.clean_environment(env_extra), preexec_fn=preexec_fn)
        self.lines = []
        deadline = time.monotonic() + 20
        while not any(START_LINE.match(ANSI.sub(b"", line)) for line in self.lines):
            self.lines.append(self._read_line(deadline))
        self.lines += [self._read_line(deadline) for _ in START_TAIL]
        self.port = int(START_LINE.match(ANSI.sub(b"", self.lines[-4])).group(1))

    def _read_line(self, deadline):
        line = b""
        while not line.endswith(b"\n"):
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(self.proc.stdout.fileno(), 1) if ready else b""
            if not chunk:
                raise AssertionError("no start line; output so far: %r, stderr: %r"
                                     % (self.lines + [line], self._stderr_now()))
            line += chunk
        return line[:-1]

    def _stderr_now(self):
        if self.proc.poll() is None:
            return b"(still running)"
        return self.proc.stderr.read()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        self.proc.kill()
        self.proc.wait(timeout=20)
        self.proc.stdout.close()
        self.proc.stderr.close()


def read_to_end(conn):
    """Everything the server sends until it closes."""
    received = b""
    while True:
        try:
            chunk = conn.recv(65536)
        except ConnectionResetError:
            # The server closes with unread request bytes pending (over the
            # read limit), which resets the connection after our reply.
            return received
        if not chunk:
            return received
        received += chunk


def exchange(port, request, timeout=20, close_write=False):
    """Sends request bytes, or a list of segments 50 ms apart as a slow client would, then reads until the
    server closes; returns everything received."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i, segment in enumerate(request if isinstance(request, list) else [request]):
            if i:
                time.sleep(0.05)
            if segment:
                conn.sendall(segment)
        if close_write:
            conn.shutdown(socket.SHUT_WR)
        return read_to_end(conn)


def get(port, path, extra_headers=b"", timeout=20):
    return exchange(port, b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (path, extra_headers), timeout)


def post(port, path, extra_headers=b""):
    return exchange(port, b"POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n%s\r\n"
                    % (path, extra_headers))


def body_of(response):
    return response.split(b"\r\n\r\n", 1)[1]


def alert_text(tender):
    return ("\U0001F6A8 *GOVT TENDER ALERT (GeM / CPPP)*\n\n*ID:* %s\n*Title:* %s\n*Ministry:* %s\n"
            "*Value:* \u20B9%.2f Lakhs\n*EMD:* \u20B9%.2f Lakhs\n*Closing Date:* %s\n"
            "*Action:* Open portal to bid immediately." % (
                tender["tender_id"], tender["title"], tender["ministry_dept"],
                tender["estimated_value_inr"] / 100000.0, tender["emd_amount_inr"] / 100000.0,
                tender["bid_end_date"]))


def sha256_hex(text):
    return hashlib.sha256(text.encode()).hexdigest()


class SharedServerTest(unittest.TestCase):
    """Requests that change nothing, against one server."""

    @classmethod
    def setUpClass(cls):
        cls.hud = Hud(["ui", "-p", "0"])
        cls.port = cls.hud.port

    @classmethod
    def tearDownClass(cls):
        cls.hud.stop()

    def tearDown(self):
        self.assertTrue(self.hud.alive(), "the server died during %s" % self.id())

    def test_framing_and_bodies_are_exact(self):
        page = get(self.port, b"/")
        cases = [
            (b"/api/status", framed(b"200 OK", b"application/json", status_body(self.port))),
            (b"/api/tenders", framed(b"200 OK", b"application/json", TENDERS)),
            (b"/api/auctions", framed(b"200 OK", b"application/json", AUCTIONS)),
            (b"/", framed(b"200 OK", b"text/html; charset=utf-8", body_of(page))),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(get(self.port, path), expected)
        page_text = body_of(page).decode("utf-8")
        self.assertTrue(page_text.startswith("<!DOCTYPE html>"))
        self.assertGreater(len(body_of(page)), len(page_text), "Content-Length must count bytes")

    def test_not_found_table(self):
        cases = [
            ("query on a GET route", b"GET /api/status?x=1 HTTP/1.1\r\n\r\n"),
            ("trailing slash", b"GET /api/status/ HTTP/1.1\r\n\r\n"),
            ("lower-case method", b"get /api/status HTTP/1.1\r\n\r\n"),
            ("POST to /", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"),
            ("GET of the alert route", b"GET /api/alert HTTP/1.1\r\n\r\n"),
            ("favicon", b"GET /favicon.ico HTTP/1.1\r\nAccept: image/*\r\n\r\n"),
            ("invalid UTF-8 in the path", b"GET /api/status\xff HTTP/1.1\r\n\r\n"),
            ("part of a request line", b"GET /api/sta"),
        ]
        for name, request in cases:
            with self.subTest(name):
                self.assertEqual(exchange(self.port, request), NOT_FOUND)

    def test_no_response_without_a_request_line(self):
        cases = [
            ("empty first line", b"\r\nGET /api/status HTTP/1.1\r\n\r\n", False),
            ("lone GET", b"GET\r\n\r\n", False),
            ("lone GET, no line end, peer half-closed", b"GET", True),
            ("connect and close", b"", True),
        ]
        for name, request, close_write in cases:
            with self.subTest(name):
                self.assertEqual(exchange(self.port, request, close_write=close_write), b"")
        self.assertEqual(body_of(get(self.port, b"/api/status")), status_body(self.port))

    def test_word_separators_and_line_endings(self):
        expected = framed(b"200 OK", b"application/json", status_body(self.port))
        cases = [
            ("tabs", b"GET\t/api/status\tHTTP/1.1\r\n\r\n"),
            ("several spaces", b"GET    /api/status     HTTP/1.1\r\n\r\n"),
            ("leading spaces", b"   GET /api/status HTTP/1.1\r\n\r\n"),
            ("no line ending", b"GET /api/status"),
            ("LF only", b"GET /api/status HTTP/1.1\nHost: x\n\n"),
            ("keep-alive asked for", b"GET /api/status HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"),
            ("request over the read limit",
             b"GET /api/status HTTP/1.1\r\nX-Pad: " + b"p" * 6000 + b"\r\n\r\n"),
        ]
        for name, request in cases:
            with self.subTest(name):
                # exchange() reads to end of stream: equality also proves the close.
                self.assertEqual(exchange(self.port, request), expected)

    def test_a_reply_reaches_the_client_whatever_follows_its_request(self):
        """Closing with bytes unread resets the connection, and a reset throws away what is still held back
        in the server's socket: the reply must be on the wire before the close, however the request ends."""
        expected = framed(b"200 OK", b"application/json", status_body(self.port))
        head = b"GET /api/status HTTP/1.1\r\nX-Pad: "
        at_the_limit = head + b"p" * (4096 - len(head) - 4) + b"\r\n\r\n"
        self.assertEqual(len(at_the_limit), 4096)
        cases = [
            ("headers ending at byte 4096, 100 bytes after", [at_the_limit + b"z" * 100]),
            ("headers ending at byte 4096, a pipelined GET after", [at_the_limit + b"GET / HTTP/1.1\r\n\r\n"]),
            ("a second request in its own segment", [b"GET /api/status HTTP/1.1\r\n\r\n", b"GET / HTTP/1.1\r\n\r\n"]),
        ]
        for name, segments in cases:
            with self.subTest(name):
                for _ in range(5 if len(segments) == 1 else 400):
                    with socket.create_connection(("127.0.0.1", self.port), timeout=20) as conn:
                        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                        for segment in segments:
                            conn.sendall(segment)
                        self.assertEqual(read_to_end(conn), expected, name)

    def test_two_hundred_concurrent_clients_are_all_answered(self):
        expected = framed(b"200 OK", b"application/json", status_body(self.port))
        with concurrent.futures.ThreadPoolExecutor(max_workers=200) as pool:
            replies = list(pool.map(lambda _: get(self.port, b"/api/status"), range(200)))
        self.assertEqual(sum(reply == expected for reply in replies), 200)

    def test_clients_that_vanish_mid_response_do_not_kill_the_server(self):
        for _ in range(50):
            conn = socket.create_connection(("127.0.0.1", self.port), timeout=20)
            conn.sendall(b"GET / HTTP/1.1\r\n\r\n")
            # Abortive close: the server's write meets a reset connection.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        self.assertEqual(body_of(get(self.port, b"/api/status")), status_body(self.port))

    def test_at_the_idle_time_out_silence_gets_no_reply_and_unfinished_post_headers_a_refusal(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=60) as idle, \
                socket.create_connection(("127.0.0.1", self.port), timeout=60) as unfinished:
            unfinished.sendall(b"POST /api/alert HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            # The server keeps serving others while these two wait.
            self.assertEqual(body_of(get(self.port, b"/api/status")), status_body(self.port))
            self.assertEqual(idle.recv(1), b"")
            self.assertEqual(read_to_end(unfinished), FORBIDDEN)


class AlertTest(unittest.TestCase):
    """The alert route on a fresh engine, checked against the audit chain it must build."""

    def setUp(self):
        self.hud = Hud(["ui", "--port", "0"])
        self.port = self.hud.port
        tenders = json.loads(body_of(get(self.port, b"/api/tenders")))
        self.payload_hash = {t["tender_id"]: sha256_hex(alert_text(t)) for t in tenders}
        self.previous = GENESIS

    def tearDown(self):
        self.hud.stop()

    def expect_dispatch(self, response, tender_id, why):
        self.assertTrue(response.startswith(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"), why)
        result = json.loads(body_of(response))
        chain = sha256_hex(self.previous + self.payload_hash[tender_id] + "WHATSAPP_DISPATCH")
        self.assertEqual(result["tender_id"], tender_id, why)
        self.assertEqual(result["recipient"], "+919876543210", why)
        self.assertEqual(result["latency_microseconds"], 18, why)
        self.assertEqual(result["status"], "DISPATCHED_IN_SUB_1_SECOND", why)
        self.assertEqual(result["merkle_audit_hash"], chain, why + ": not chained to the previous dispatch")
        self.assertEqual(list(result), sorted(result), why)
        self.previous = chain

    def test_alerts_dispatch_the_requested_tender_and_chain(self):
        own = b"Origin: http://127.0.0.1:%d\r\n" % self.port
        local = b"Origin: http://localhost:%d\r\n" % self.port
        cases = [
            ("no id", b"/api/alert", b"", "GEM/2026/B/89410"),
            ("no id again, chained", b"/api/alert", b"", "GEM/2026/B/89410"),
            ("raw id", b"/api/alert?id=CPPP/2026/IT/4412", b"", "CPPP/2026/IT/4412"),
            ("percent-encoded id", b"/api/alert?id=GEM%2F2026%2FMED%2F1094", b"", "GEM/2026/MED/1094"),
            ("unknown id", b"/api/alert?id=NOPE/1", b"", None),
            ("foreign origin", b"/api/alert?id=GEM/2026/B/89410", b"Origin: http://evil.example\r\n", None),
            ("origin on another port", b"/api/alert", b"Origin: http://127.0.0.1:1\r\n", None),
            ("the page's own origin", b"/api/alert?id=CPPP/2026/IT/4412", own, "CPPP/2026/IT/4412"),
            ("localhost origin", b"/api/alert?id=GEM/2026/B/89410", local, "GEM/2026/B/89410"),
            ("longer path", b"/api/alert/x?id=GEM/2026/MED/1094", b"", "GEM/2026/MED/1094"),
        ]
        refusals = {
            "unknown id": framed(b"500 ERROR", b"application/json", b'{"error":"Tender ID \'NOPE/1\' not found"}'),
            "foreign origin": FORBIDDEN,
            "origin on another port": FORBIDDEN,
        }
        for name, path, headers, tender_id in cases:
            with self.subTest(name):
                response = post(self.port, path, headers)
                if tender_id is None:
                    # The next dispatch's chain proves the spine was left alone.
                    self.assertEqual(response, refusals[name])
                else:
                    self.expect_dispatch(response, tender_id, name)

    def test_a_post_is_judged_on_its_whole_headers_however_they_arrive(self):
        alert = b"POST /api/alert?id=CPPP/2026/IT/4412 HTTP/1.1\r\n"
        evil = b"Origin: http://evil.example\r\n"
        own = b"Origin: http://127.0.0.1:%d\r\n" % self.port
        cases = [
            ("foreign Origin after the request line", [alert, evil + b"\r\n"], None),
            ("foreign Origin after another header", [alert + b"Host: 127.0.0.1\r\n", evil + b"\r\n"], None),
            ("request line split too", [alert[:12], alert[12:], evil + b"\r\n"], None),
            ("empty line split after its CR", [alert + evil + b"\r", b"\n"], None),
            ("own Origin after the request line", [alert, own + b"\r\n"], "CPPP/2026/IT/4412"),
            ("no Origin, the empty line late", [alert + b"Content-Length: 0\r\n", b"\r\n"], "CPPP/2026/IT/4412"),
        ]
        for name, segments, tender_id in cases:
            with self.subTest(name):
                response = exchange(self.port, segments)
                if tender_id is None:
                    self.assertEqual(response, FORBIDDEN)
                else:
                    self.expect_dispatch(response, tender_id, name)
        # Chained to the last dispatch above: no refusal touched the spine.
        self.expect_dispatch(post(self.port, b"/api/alert"), "GEM/2026/B/89410", "after the refusals")

    def test_a_post_whose_headers_never_end_is_refused(self):
        alert = b"POST /api/alert?id=CPPP/2026/IT/4412 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        cases = [
            ("the client stops sending before the empty line", alert, True),
            ("a bare request line, then the client stops", b"POST /api/alert", True),
            ("headers run past the read limit", [alert, b"X-Pad: " + b"p" * 5000 + b"\r\n\r\n"], False),
        ]
        for name, request, close_write in cases:
            with self.subTest(name):
                self.assertEqual(exchange(self.port, request, close_write=close_write), FORBIDDEN)
        self.expect_dispatch(post(self.port, b"/api/alert"), "GEM/2026/B/89410", "after the refusals")

    def test_a_long_url_cannot_push_the_origin_out_of_the_read(self):
        padding = b"&pad=" + b"x" * 5000
        response = post(self.port, b"/api/alert?id=GEM/2026/B/89410" + padding, b"Origin: http://evil.example\r\n")
        self.assertEqual(response, FORBIDDEN)
        self.expect_dispatch(post(self.port, b"/api/alert"), "GEM/2026/B/89410", "after the refusal")


@quillon_e2e.not_under_wine("RLIMIT_NOFILE binds no Windows process: Windows has no per-process limit on sockets")
class ResourceShortageTest(unittest.TestCase):
    """Running out of file descriptors is a passing shortage, not the end of the server."""

    def test_server_outlives_descriptor_exhaustion(self):
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (32, 32))
        hud = Hud(["ui", "-p", "0"], preexec_fn=limit)
        try:
            # More idle clients than the server has descriptors: accept() fails
            # with EMFILE while they are held open.
            idle = [socket.create_connection(("127.0.0.1", hud.port), timeout=20) for _ in range(60)]
            time.sleep(0.5)
            self.assertTrue(hud.alive(), hud.proc.stderr.read() if not hud.alive() else b"")
            for conn in idle:
                conn.close()
            self.assertEqual(body_of(get(hud.port, b"/api/status")), status_body(hud.port))
            self.assertTrue(hud.alive())
        finally:
            hud.stop()


    def test_silent_clients_cannot_lock_out_a_request_when_descriptors_run_short(self):
        silent_clients = 490
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < silent_clients + 100:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, silent_clients + 100), hard))
        hud = Hud(["ui", "-p", "0"], preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64)))
        silent = []
        try:
            # Far more clients than the server has descriptors, connected and
            # then silent. Batches below the listen backlog, so that no
            # handshake is dropped and retried later, behind the request.
            for _ in range(silent_clients // 70):
                for _ in range(70):
                    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    conn.setblocking(False)
                    conn.connect_ex(("127.0.0.1", hud.port))
                    silent.append(conn)
                time.sleep(0.02)
            time.sleep(0.3)
            started = time.monotonic()
            self.assertEqual(body_of(get(hud.port, b"/api/status", timeout=5)), status_body(hud.port))
            self.assertLess(time.monotonic() - started, 1.0)
            for _ in range(20):
                self.assertEqual(body_of(get(hud.port, b"/api/status", timeout=5)), status_body(hud.port))
            # The room was made by closing the client that had waited longest.
            silent[0].setblocking(True)
            silent[0].settimeout(5)
            self.assertEqual(silent[0].recv(1), b"")
            self.assertTrue(hud.alive())
        finally:
            for conn in silent:
                conn.close()
            hud.stop()


class StartUpTest(unittest.TestCase):
    """What the console shows, and what ends the server."""

    def test_ui_prints_banner_then_the_start_lines_with_the_bound_port(self):
        hud = Hud(["ui", "-p", "0"], env_extra={"CLICOLOR_FORCE": "1"})
        try:
            self.assertEqual(len(hud.lines), 8, hud.lines)
            self.assertIn(b"MARROWGATE LABS - QUILLON", hud.lines[1])
            self.assertEqual(hud.lines[4], b"\x1b[1;32m[+] Quillon Web HUD live at http://127.0.0.1:%d\x1b[0m"
                             % hud.port)
            self.assertEqual(hud.lines[5:], START_TAIL)
            self.assertNotEqual(hud.port, 0)
        finally:
            hud.stop()

    def test_daemon_prints_its_screen_before_the_start_lines(self):
        hud = Hud(["daemon", "-p", "0"])
        try:
            daemon_line = hud.lines.index(b"[+] Quillon Daemon active on port 0...")
            self.assertEqual(hud.lines[daemon_line + 6], b"Press Ctrl+C to stop sentinel daemon.")
            self.assertEqual(hud.lines[daemon_line + 7:],
                             [b"[+] Quillon Web HUD live at http://127.0.0.1:%d" % hud.port] + START_TAIL)
            self.assertEqual(body_of(get(hud.port, b"/api/status")), status_body(hud.port))
        finally:
            hud.stop()

    def test_a_port_in_use_ends_ui_after_the_banner(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            port = holder.getsockname()[1]
            for args in (["ui", "-p", str(port)], ["daemon", "--port=%d" % port]):
                with self.subTest(args=args):
                    result = quillon_e2e.run(args, timeout=20)
                    self.assertEqual(result.returncode, 1)
                    if quillon_e2e.WINE:
                        # The system's own words, which differ by Windows version and language.
                        self.assertRegex(result.stderr, rb"^Error: [^\n]+\n$")
                    else:
                        self.assertEqual(result.stderr, b"Error: Address already in use\n")
                    self.assertIn(b"MARROWGATE LABS - QUILLON", result.stdout)
                    self.assertNotIn(b"Web HUD live", result.stdout)


if __name__ == "__main__":
    quillon_e2e.main()
