"""The web HUD under load and misbehaving clients, on 127.0.0.1 only, each run bounded in count and time."""
import concurrent.futures
import json
import random
import resource
import select
import socket
import struct
import time
import unittest

import quillon_e2e
from test_hud import GENESIS, Hud, alert_text, body_of, exchange, framed, get, post, sha256_hex, status_body

ALERTS = 20000
ALERT_CONCURRENCY = 64
IDLE_CONNECTIONS = 1000
BUSY_REQUESTS = 1000
DESCRIPTORS = 4096  # for the server and for this test: the idle clients plus the busy ones, with room
IDLE_TIMEOUT = 10   # the server's own, in seconds


def allow_descriptors():
    """Raises this process's descriptor limit (run in the server's child as well)."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < DESCRIPTORS:
        hard = DESCRIPTORS  # allowed for root, as in CI; anyone else gets the error
    resource.setrlimit(resource.RLIMIT_NOFILE, (DESCRIPTORS, hard))


def stop_and_read_stderr(hud):
    """Ends the server and returns what it wrote to standard error (a sanitizer's report, say)."""
    hud.proc.kill()
    hud.proc.wait(timeout=20)
    errors = hud.proc.stderr.read()
    hud.proc.stdout.close()
    hud.proc.stderr.close()
    return errors


def assert_well_framed(test, response, why):
    """Empty, or a status line and headers whose Content-Length is the body's length in bytes."""
    if not response:
        return
    test.assertTrue(response.startswith(b"HTTP/1.1 "), why)
    head, separator, body = response.partition(b"\r\n\r\n")
    test.assertEqual(separator, b"\r\n\r\n", why)
    lengths = [line.split(b": ", 1)[1] for line in head.split(b"\r\n") if line.startswith(b"Content-Length: ")]
    test.assertEqual(lengths, [b"%d" % len(body)], why)


class AlertChainUnderLoadTest(unittest.TestCase):
    """Every alert signed by concurrent clients lands on one chain, recomputed here from the replies."""

    def test_twenty_thousand_concurrent_alerts_form_one_chain(self):
        hud = Hud(["ui", "-p", "0"])
        try:
            port = hud.port
            tenders = json.loads(body_of(get(port, b"/api/tenders")))
            payload_hash = {t["tender_id"]: sha256_hex(alert_text(t)) for t in tenders}
            rng = random.Random(20000)
            ids = [rng.choice(sorted(payload_hash)) for _ in range(ALERTS)]
            # Failed dispatches run among the good ones and must take no place in the chain.
            misses = ["NOPE/%d" % n for n in range(ALERTS // 50)]
            requests = ids + misses
            rng.shuffle(requests)

            def alert(tender_id):
                return tender_id, post(port, b"/api/alert?id=" + tender_id.encode())

            started = time.monotonic()
            with concurrent.futures.ThreadPoolExecutor(max_workers=ALERT_CONCURRENCY) as pool:
                replies = list(pool.map(alert, requests))
            elapsed = time.monotonic() - started

            chain_of = {}
            for tender_id, response in replies:
                if tender_id.startswith("NOPE/"):
                    self.assertEqual(response, framed(b"500 ERROR", b"application/json",
                                                      b'{"error":"Tender ID \'%s\' not found"}' % tender_id.encode()))
                    continue
                self.assertTrue(response.startswith(b"HTTP/1.1 200 OK\r\n"), response[:200])
                result = json.loads(body_of(response))
                self.assertEqual(result["tender_id"], tender_id)
                # assertFalse, not assertNotIn: the message must not print 20,000 hashes.
                self.assertFalse(result["merkle_audit_hash"] in chain_of,
                                 "two replies carry %s: a fork" % result["merkle_audit_hash"])
                chain_of[result["merkle_audit_hash"]] = tender_id

            # Walk from the genesis value: each link is the one reply whose hash
            # follows from the previous link and its own tender's alert text.
            previous, length = GENESIS, 0
            while True:
                following = [h for h in (sha256_hex(previous + payload + "WHATSAPP_DISPATCH")
                                         for payload in payload_hash.values()) if h in chain_of]
                if not following:
                    break
                self.assertEqual(len(following), 1, "the chain forks after link %d" % length)
                previous, length = following[0], length + 1
            self.assertEqual(length, ALERTS, "replies off the chain from the genesis value: a gap or a fork")
            print("%d alerts (and %d refusals) at concurrency %d in %.1f s, %.0f per second"
                  % (ALERTS, len(misses), ALERT_CONCURRENCY, elapsed, len(requests) / elapsed))
            self.assertTrue(hud.alive())
        finally:
            self.assertEqual(stop_and_read_stderr(hud), b"")


class ConnectionLoadTest(unittest.TestCase):
    """Idle, rude and broken clients cost the server nothing that well-behaved ones need."""

    def setUp(self):
        allow_descriptors()
        self.hud = Hud(["ui", "-p", "0"], preexec_fn=allow_descriptors)
        self.port = self.hud.port
        self.status = framed(b"200 OK", b"application/json", status_body(self.port))

    def tearDown(self):
        alive = self.hud.alive()
        self.assertEqual(stop_and_read_stderr(self.hud), b"")
        self.assertTrue(alive, "the server died during %s" % self.id())

    def test_requests_are_answered_while_a_thousand_connections_sit_idle(self):
        first_opened = time.monotonic()
        idle = [socket.create_connection(("127.0.0.1", self.port), timeout=30) for _ in range(IDLE_CONNECTIONS)]
        try:
            started = time.monotonic()
            with concurrent.futures.ThreadPoolExecutor(max_workers=32) as pool:
                replies = list(pool.map(lambda _: get(self.port, b"/api/status"), range(BUSY_REQUESTS)))
            busy = time.monotonic() - started
            self.assertEqual(sum(reply == self.status for reply in replies), BUSY_REQUESTS)
            # Proof that the idle ones were still held while the others were
            # served, as long as the oldest cannot have timed out yet.
            if time.monotonic() - first_opened < IDLE_TIMEOUT - 1:
                for conn in idle:
                    conn.setblocking(False)
                    with self.assertRaises(BlockingIOError):
                        conn.recv(1)
            # Then the server's time-out closes every one of them, without a byte.
            waiting = {conn.fileno(): conn for conn in idle}
            deadline = started + IDLE_TIMEOUT + 30
            while waiting and time.monotonic() < deadline:
                poller = select.poll()
                for fd in waiting:
                    poller.register(fd, select.POLLIN)
                for fd, _ in poller.poll(1000):
                    self.assertEqual(waiting.pop(fd).recv(1), b"", "an idle connection got bytes")
            self.assertEqual(len(waiting), 0, "idle connections left open past the time-out")
            print("%d requests answered in %.1f s beside %d idle connections"
                  % (BUSY_REQUESTS, busy, IDLE_CONNECTIONS))
        finally:
            for conn in idle:
                conn.close()

    def test_misbehaving_clients_among_good_ones(self):
        rng = random.Random(64)
        mebibyte = b"x" * (1 << 20)

        def reset_mid_response(_):
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as conn:
                # A small receive window keeps most of the page unsent when the reset comes.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
                conn.settimeout(30)
                conn.connect(("127.0.0.1", self.port))
                conn.sendall(b"GET / HTTP/1.1\r\n\r\n")
                conn.recv(100)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return None

        def send_bytes(request, expected):
            def client(_):
                try:
                    received = exchange(self.port, request, timeout=30)
                except (BrokenPipeError, ConnectionResetError):
                    # The server answers from its first read and closes on the rest,
                    # which resets the connection; the answer may be lost with it.
                    received = b""
                return request[:40], received, expected
            return client

        kinds = [
            ("reset mid-response", lambda: reset_mid_response, 200),
            ("a 1 MiB header after a request line",
             lambda: send_bytes(b"GET /api/status HTTP/1.1\r\nX-Pad: " + mebibyte + b"\r\n\r\n", self.status), 20),
            ("1 MiB without a line end", lambda: send_bytes(mebibyte, b""), 20),
            # Expected None: any response at all, as long as it is well framed.
            ("random bytes", lambda: send_bytes(rng.randbytes(rng.randint(1, 8192)), None), 300),
            ("a good request", lambda: send_bytes(b"GET /api/status HTTP/1.1\r\n\r\n", self.status), 500),
        ]
        jobs = [(name, make()) for name, make, count in kinds for _ in range(count)]
        rng.shuffle(jobs)
        with concurrent.futures.ThreadPoolExecutor(max_workers=32) as pool:
            outcomes = list(pool.map(lambda job: (job[0], job[1](None)), jobs))

        for name, outcome in outcomes:
            if outcome is None:
                continue
            request, received, expected = outcome
            why = "%s: %r" % (name, request)
            if name == "a good request":
                self.assertEqual(received, expected, why)
            elif expected is None:
                assert_well_framed(self, received, why)
            else:
                self.assertTrue(expected.startswith(received), why)
        # After all of it, the server answers as it did before.
        self.assertEqual(get(self.port, b"/api/status"), self.status)


if __name__ == "__main__":
    quillon_e2e.main()
