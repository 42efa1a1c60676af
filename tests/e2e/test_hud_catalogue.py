"""The HUD over a loaded catalogue, on real sockets: counts, parameters and their refusals, and the page
made from the data with hostile texts escaped."""
import json
import os
import resource
import shutil
import socket
import tempfile
import time
import unittest
import urllib.parse

import quillon_e2e

from test_catalogue import auction, jsonl, tender
from test_hud import Hud, body_of, exchange, framed, get, post

HOSTILE_ID = "X/1'); alert('id</script><script>alert(1)</script>\"&+%"
HOSTILE_TITLE = "<img src=x onerror=alert(1)> & Solar \"Pumps\""


def bad_request(message):
    return framed(b"400 BAD REQUEST", b"application/json", json.dumps({"error": message}, separators=(",", ":")).encode(),
                  guarded=True)


NOT_FOUND = framed(b"404 NOT FOUND", b"text/plain", b"Not Found", guarded=True)


class LoadedCatalogueHud(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillon-hud-catalogue-")
        path = os.path.join(cls.folder, "catalogue.jsonl")
        cls.tenders = [tender("T/%d" % i, "Solar Pumps %d" % i, estimated_value_inr=1e6 * (i + 1)) for i in range(150)]
        cls.tenders.insert(1, tender(HOSTILE_ID, HOSTILE_TITLE, estimated_value_inr=12345678))
        with open(path, "wb") as f:
            f.write(jsonl(*cls.tenders, auction("A/1"), auction("A/2"), auction("A/3"), auction("A/4")))
        # Started in the folder and given the name as a user types it, so Wine needs no path mapping.
        here = os.getcwd()
        os.chdir(cls.folder)
        try:
            cls.hud = Hud(["ui", "-p", "0", "--catalogue", "catalogue.jsonl"])
        finally:
            os.chdir(here)

    @classmethod
    def tearDownClass(cls):
        cls.hud.stop()
        shutil.rmtree(cls.folder)

    def get(self, path):
        return get(self.hud.port, path.encode())

    def ids(self, path):
        response = self.get(path)
        self.assertTrue(response.startswith(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"), response[:80])
        return [r.get("tender_id", r.get("property_id")) for r in json.loads(body_of(response))]

    def test_status_counts_the_loaded_records(self):
        status = json.loads(body_of(self.get("/api/status")))
        self.assertEqual((status["active_tenders"], status["active_auctions"]), (151, 4))

    def test_lists_take_their_parameters(self):
        every = [t["tender_id"] for t in self.tenders]
        cases = [
            ("/api/tenders", every),
            ("/api/tenders?q=solar", every[:100]),
            ("/api/tenders?q=solar&limit=1000", every),
            ("/api/tenders?q=" + urllib.parse.quote_plus("pumps 14"), ["T/14"] + ["T/%d" % i for i in range(140, 150)]),
            ("/api/tenders?min=140e6&offset=2&limit=3", ["T/141", "T/142", "T/143"]),
            ("/api/tenders?q=%3Cimg+src", [HOSTILE_ID]),
            ("/api/auctions?offset=3", ["A/4"]),
            ("/api/auctions?limit=2&offset=1", ["A/2", "A/3"]),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.ids(path), expected)

    def test_bad_values_get_400_and_unknown_names_404(self):
        cases = [
            ("/api/tenders?limit=0", bad_request("parameter 'limit' must be a whole number from 1 to 1000")),
            ("/api/auctions?offset=-3", bad_request("parameter 'offset' must be a whole number of at least 0")),
            ("/?min=NaN", bad_request("parameter 'min' must be a finite number")),
            ("/api/tenders?q=%C0%AF", bad_request("parameter 'q' must be UTF-8 text")),
            ("/api/tenders?order=id", NOT_FOUND),
            ("/?limit=1", NOT_FOUND),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.get(path), expected)

    def test_the_page_shows_the_data_escaped(self):
        response = self.get("/")
        self.assertTrue(response.startswith(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"))
        page = body_of(response).decode()
        self.assertIn("151 Tenders</div>", page)
        self.assertIn("4 Properties</div>", page)
        self.assertIn(">151 tenders match; the first 100 are shown</p>", page)
        self.assertEqual(page.count("testAlert('"), 100)
        self.assertNotIn("<img", page)
        self.assertEqual(page.count("</script>"), 1)
        self.assertIn("&lt;img src=x onerror=alert(1)&gt; &amp; Solar &quot;Pumps&quot;", page)
        self.assertIn("<td><strong>\u20b91.23 Cr</strong></td>\n                    <td>\u20b90.20 L</td>", page)
        searched = body_of(self.get("/?q=" + urllib.parse.quote_plus('pumps 14"') + "&min=1")).decode()
        self.assertIn('value="pumps 14&quot;"', searched)
        self.assertIn(">0 tenders match</p>", searched)

    def test_an_alert_for_the_hostile_id_reaches_it(self):
        response = post(self.hud.port, b"/api/alert?id=" + urllib.parse.quote(HOSTILE_ID, safe="").encode())
        self.assertTrue(response.startswith(b"HTTP/1.1 200 OK"), response)
        self.assertEqual(json.loads(body_of(response))["tender_id"], HOSTILE_ID)


class LargeListHud(unittest.TestCase):
    """A whole list past what the server keeps framed goes out in pieces: the same bytes, with the length
    counted beforehand, to a client that reads fast or slowly."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillon-hud-large-")
        # About 11 MB: more than the kernel's socket buffers take at once, so the server has to wait to send.
        cls.tenders = [tender("L/%d" % i, "Pumps " + "x" * 500, estimated_value_inr=1000 + i) for i in range(16000)]
        with open(os.path.join(cls.folder, "large.jsonl"), "wb") as f:
            f.write(jsonl(*cls.tenders, auction("A/1")))
        here = os.getcwd()
        os.chdir(cls.folder)
        try:
            cls.hud = Hud(["ui", "-p", "0", "--catalogue", "large.jsonl"])
        finally:
            os.chdir(here)

    @classmethod
    def tearDownClass(cls):
        cls.hud.stop()
        shutil.rmtree(cls.folder)

    def check(self, response):
        head, body = response.split(b"\r\n\r\n", 1)
        self.assertEqual(head, b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                               b"Connection: close" % len(body))
        self.assertGreater(len(body), 10 << 20)
        self.assertEqual([t["tender_id"] for t in json.loads(body)], [t["tender_id"] for t in self.tenders])
        return body

    def test_a_fast_and_a_slow_reader_get_the_same_whole_list(self):
        fast = self.check(get(self.hud.port, b"/api/tenders"))
        with socket.create_connection(("127.0.0.1", self.hud.port), timeout=20) as conn:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            conn.sendall(b"GET /api/tenders HTTP/1.1\r\n\r\n")
            time.sleep(0.3)  # the server fills what the socket takes and waits
            received = b""
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                received += chunk
        self.assertEqual(self.check(received), fast)
        paged = json.loads(body_of(get(self.hud.port, b"/api/tenders?limit=2&offset=15998")))
        self.assertEqual(paged, json.loads(fast)[-2:])


def stalled_reader(port, request):
    """A client that sends its request and then reads nothing: the server's reply waits on it."""
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    conn.settimeout(20)
    conn.connect(("127.0.0.1", port))
    conn.sendall(request)
    return conn


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))


@quillon_e2e.not_under_wine("descriptor limits and /proc are POSIX")
class StalledClientsHud(unittest.TestCase):
    """Clients that ask for a lot and do not read it, over a catalogue of long records: what each costs the
    server, and what happens to a newcomer when every place the descriptors allow is taken by them."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillon-hud-stalled-")
        self.addCleanup(shutil.rmtree, self.folder)
        # A page of all 1,000 is 60 MB.
        tenders = [tender("S/%d" % i, "Pumps " + "x" * 60000, estimated_value_inr=1000 + i) for i in range(1000)]
        with open(os.path.join(self.folder, "long.jsonl"), "wb") as f:
            f.write(jsonl(*tenders))
        self.log = os.path.join(self.folder, "alerts.jsonl")

    def start(self, *options, preexec_fn=None):
        here = os.getcwd()
        os.chdir(self.folder)
        try:
            hud = Hud(["ui", "-p", "0", "--catalogue", "long.jsonl", *options], preexec_fn=preexec_fn)
        finally:
            os.chdir(here)
        self.addCleanup(hud.stop)
        return hud

    def stall(self, hud, count, request):
        clients = [stalled_reader(hud.port, request) for _ in range(count)]
        for conn in clients:
            self.addCleanup(conn.close)
        time.sleep(1.0)  # each reply has filled what its socket takes
        return clients

    def test_twenty_stalled_readers_of_a_60_mb_page_hold_a_piece_each(self):
        hud = self.start()
        before = resident_bytes(hud.proc.pid)
        self.stall(hud, 20, b"GET /api/tenders?limit=1000 HTTP/1.1\r\n\r\n")
        grown = resident_bytes(hud.proc.pid) - before
        # A page made whole was 60 MB a client (824 MB for 20 before); a piece is 64 KiB.
        self.assertLess(grown, 20 * 4 << 20, "grew by %d MB" % (grown >> 20))
        self.assertEqual(json.loads(body_of(get(hud.port, b"/api/tenders?limit=2&offset=998")))[1]["tender_id"],
                         "S/999")

    def test_with_every_place_answering_a_newcomer_gets_a_whole_503_or_nothing_and_no_alert_is_logged(self):
        # 64 descriptors leave 40 places (16 kept back, and an eighth for closes on their way).
        hud = self.start("--audit-log", "alerts.jsonl",
                         preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64)))
        stalled = self.stall(hud, 40, b"GET /api/tenders HTTP/1.1\r\n\r\n")
        busy = framed(b"503 SERVICE UNAVAILABLE", b"application/json",
                      b'{"error":"the server is busy; try again in a second"}', guarded=True)
        busy = busy.replace(b"Connection: close", b"Retry-After: 1\r\nConnection: close")
        logged = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        answers = []
        for _ in range(10):
            for request in (b"POST /api/alert?id=S/1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                            b"GET /api/tenders HTTP/1.1\r\n\r\n"):
                try:
                    answers.append(exchange(hud.port, request, timeout=5))
                except ConnectionResetError:
                    answers.append(b"")  # refused before its request arrived
        self.assertEqual([a for a in answers if a not in (busy, b"")], [])
        self.assertIn(busy, answers)
        self.assertEqual(os.path.getsize(self.log) if os.path.exists(self.log) else 0, logged)
        for conn in stalled:
            conn.close()
        time.sleep(0.3)
        self.assertTrue(post(hud.port, b"/api/alert?id=S/1").startswith(b"HTTP/1.1 200 OK"))
        self.assertGreater(os.path.getsize(self.log), logged)
        self.assertTrue(hud.alive())


if __name__ == "__main__":
    quillon_e2e.main()
