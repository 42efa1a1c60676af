"""The durable audit log as a user meets it: the option, `audit verify`, restarts, crashes and a full disk."""
import hashlib
import json
import os
import random
import re
import resource
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import quillon_e2e
from test_hud import Hud, get, post, status_body

GENESIS = "QUILLON-ROOT"
DISPATCH = ('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"tender_dispatch_whatsapp",'
            '"arguments":{"tender_id":"%s","phone":"+919800000000"}}}\n')


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_recipe():
    """The recipe's check(path) as the README gives it: what is tested is what a reader copies."""
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    section = readme[readme.index("\n## A durable audit log\n"):]
    code = re.search(r"\n```python\n(.*?)\n```\n", section, re.S).group(1)
    recipe = {}
    exec(compile(code, "README.md's recipe", "exec"), recipe)  # pylint: disable=exec-used
    return recipe["check"]


RECIPE = readme_recipe()


def recipe_check(data):
    """The README's recipe run on these bytes: (chain, entry) of the last entry, or the exception it raised."""
    with tempfile.NamedTemporaryFile(suffix=".jsonl", delete=False) as f:
        f.write(data)
    try:
        return RECIPE(f.name)
    except Exception as refusal:  # pylint: disable=broad-except
        return refusal
    finally:
        os.unlink(f.name)


def recompute(data):
    """Both chains of a log recomputed by the README's recipe, without the program; returns the entries."""
    checked = recipe_check(data)
    assert not isinstance(checked, Exception), repr(checked)
    entries = [json.loads(line) for line in data.split(b"\n") if line.endswith(b"}")]
    last = (entries[-1]["chain_hash"], entries[-1]["entry_hash"]) if entries else (GENESIS, GENESIS)
    assert checked == last, (checked, last)
    return entries


def resealed(lines):
    """The lines with both chains recomputed over each one's sealed part as it stands, as whoever rewrites a
    log can; what follows each entry_hash is kept."""
    chain = entry = GENESIS
    out = []
    for line in lines:
        at = line.index(b',"entry_hash":"')
        sealed, after = line[:at], line[at + len(b',"entry_hash":"') + 64:]
        fields = json.loads(sealed + b"}")
        following = hashlib.sha256((chain + fields["payload_hash"] + fields["channel"]).encode()).hexdigest()
        sealed = sealed.replace(fields["chain_hash"].encode(), following.encode())
        chain, entry = following, hashlib.sha256(entry.encode() + sealed).hexdigest()
        out.append(sealed + b',"entry_hash":"' + entry.encode() + after)
    return out


def program_path(path):
    """A host path as the program takes it: under Wine, on the drive that maps the host's root."""
    return "Z:" + path if quillon_e2e.WINE else path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def body(response):
    return response.split(b"\r\n\r\n", 1)[1]


def status_line(response):
    return response.split(b"\r\n", 1)[0]


def mcp(args, lines, preexec_fn=None):
    return subprocess.run([quillon_e2e.BINARY, *args], input="".join(lines).encode(), capture_output=True,
                          env=quillon_e2e.clean_environment(), timeout=60, preexec_fn=preexec_fn)


def mcp_dispatches(args, count, first_id=1, tender="GEM/2026/B/89410", preexec_fn=None):
    result = mcp(args, [DISPATCH % (first_id + i, tender) for i in range(count)], preexec_fn)
    return result, [json.loads(line) for line in result.stdout.splitlines()]


class LogFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="quillon-audit-")
        self.file = os.path.join(self.folder.name, "alerts.jsonl")  # where the test reads it
        self.log = program_path(self.file)  # how the program is told it

    def tearDown(self):
        self.folder.cleanup()

    def verify(self, path=None):
        return quillon_e2e.run(["audit", "verify", path or self.log])


class CommandLine(LogFolder):
    def test_accepted_before_the_command_and_after_ui_daemon_and_mcp(self):
        # (The bare start serves on the default port, which may be taken here; the unit tests parse it.)
        for args in (["--audit-log", self.log, "ui", "-p", "0"], ["ui", "-p", "0", "--audit-log", self.log],
                     ["daemon", "--port=0", "--audit-log=" + self.log]):
            with self.subTest(args=args):
                hud = Hud(args)
                try:
                    self.assertTrue(status_line(post(hud.port, b"/api/alert")).endswith(b"200 OK"))
                finally:
                    hud.stop()
        for args in (["--audit-log", self.log, "mcp"], ["mcp", "--audit-log", self.log]):
            with self.subTest(args=args):
                result, answers = mcp_dispatches(args, 1, first_id=7)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertNotIn("isError", answers[0]["result"])
        self.assertEqual(len(recompute(read(self.file))), 5)

    def test_scan_test_and_audit_alone_refuse_it(self):
        cases = [
            (["scan", "--audit-log", self.log], "error: unexpected argument '--audit-log' found",
             "Usage: quillon scan [OPTIONS]"),
            (["--audit-log", self.log, "scan"], "error: unexpected argument '--audit-log' found",
             "Usage: quillon scan [OPTIONS]"),
            (["--audit-log", self.log, "test"], "error: unexpected argument '--audit-log' found",
             "Usage: quillon test"),
            (["test", "--audit-log", self.log], "error: unexpected argument '--audit-log' found",
             "Usage: quillon test"),
            (["audit"], "error: 'audit' requires a subcommand: verify", "Usage: quillon audit <COMMAND>"),
            (["audit", "verify"], "error: the argument '<PATH>' is required", "Usage: quillon audit verify <PATH>"),
            (["--audit-log", self.log, "ui", "--audit-log", self.log],
             "error: the argument '--audit-log <PATH>' cannot be used multiple times", "Usage: quillon ui [OPTIONS]"),
        ]
        for args, message, usage in cases:
            with self.subTest(args=args):
                result = quillon_e2e.run(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(),
                                 "%s\n\n%s\n\nFor more information, try '--help'.\n" % (message, usage))
                self.assertFalse(os.path.exists(self.file))

    def test_a_phone_that_is_not_a_string_is_refused_only_with_a_log(self):
        call = ('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tender_dispatch_whatsapp",'
                '"arguments":{"tender_id":"GEM/2026/B/89410","phone":%s}}}\n')
        phones = ["919876543210", "null", '{"number":"+91"}']
        result = mcp(["mcp"], [call % phone for phone in phones])
        self.assertEqual(result.returncode, 0)
        for phone, line in zip(phones, result.stdout.splitlines()):
            with self.subTest(phone=phone, log=False):
                answer = json.loads(line)["result"]
                self.assertNotIn("isError", answer)
                self.assertEqual(json.loads(answer["content"][0]["text"])["recipient"], "")
        result = mcp(["mcp", "--audit-log", self.log], [call % phone for phone in phones])
        self.assertEqual(result.returncode, 0)
        for phone, line in zip(phones, result.stdout.splitlines()):
            with self.subTest(phone=phone, log=True):
                answer = json.loads(line)["result"]
                self.assertTrue(answer["isError"])
                self.assertEqual(json.loads(answer["content"][0]["text"]),
                                 {"error": "Argument 'phone' must be a string: the audit log records the alert's "
                                           "recipient"})
        self.assertEqual(read(self.file), b"")

    @quillon_e2e.not_under_wine("POSIX permissions")
    def test_a_new_log_is_the_owners_alone(self):
        old = os.umask(0)
        try:
            result, _ = mcp_dispatches(["--audit-log", self.log, "mcp"], 1)
        finally:
            os.umask(old)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.file).st_mode), 0o600)


class Verify(LogFolder):
    def test_an_empty_log_and_a_grown_one(self):
        open(self.file, "wb").close()
        result = self.verify()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode().splitlines(), [
            "[+] %s: 0 entries; chain_hash and entry_hash chains intact" % self.log,
            "    - last chain_hash: none",
            "    - last entry_hash: none",
            "    - payload_hash recomputed from the catalogue's alert text: 0; not checked (tender not in the "
            "catalogue): 0",
        ])
        mcp_dispatches(["mcp", "--audit-log", self.log], 3)
        # An entry whose tender is not in the catalogue: written by hand, as another catalogue's would be.
        entries = recompute(read(self.file))
        last = entries[-1]
        sealed = ('{"seq":4,"timestamp":"2026-11-20T09:30:00+00:00","channel":"WHATSAPP_DISPATCH","payload_hash":"%s",'
                  '"chain_hash":"%s","tender_id":"ELSEWHERE/1","recipient":"+91"'
                  % ("ab" * 32, hashlib.sha256((last["chain_hash"] + "ab" * 32 + "WHATSAPP_DISPATCH").encode())
                     .hexdigest()))
        line = sealed + ',"entry_hash":"%s"}\n' % hashlib.sha256((last["entry_hash"] + sealed).encode()).hexdigest()
        with open(self.file, "ab") as f:
            f.write(line.encode() + b'{"seq":5,"times')
        before = read(self.file)
        result = self.verify()
        self.assertEqual(result.returncode, 0)
        entries = recompute(read(self.file))
        out = result.stdout.decode()
        self.assertIn("[+] %s: 4 entries; chain_hash and entry_hash chains intact\n" % self.log, out)
        self.assertIn("    - last chain_hash: %s\n" % entries[-1]["chain_hash"], out)
        self.assertIn("    - last entry_hash: %s\n" % entries[-1]["entry_hash"], out)
        self.assertIn("catalogue's alert text: 3; not checked (tender not in the catalogue): 1\n", out)
        self.assertEqual(result.stderr.decode(), "Warning: %s: the last line has no line feed (a write cut short); "
                                                 "left out its 15 bytes\n" % self.log)
        self.assertEqual(read(self.file), before)

    def test_damage_is_reported_at_its_line_by_verify_and_at_start(self):
        mcp_dispatches(["mcp", "--audit-log", self.log], 3)
        lines = read(self.file).split(b"\n")
        lines[1] = lines[1].replace(b"+919800000000", b"+919800000001")
        damaged = b"\n".join(lines)
        with open(self.file, "wb") as f:
            f.write(damaged)
        expected = "Error: %s:2: entry_hash does not match the entry\n" % self.log
        result = self.verify()
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (1, b"", expected))
        for args in (["mcp", "--audit-log", self.log], ["ui", "-p", "0", "--audit-log", self.log]):
            with self.subTest(args=args):
                result = quillon_e2e.run(args, stdin_bytes=DISPATCH.encode() % (1, b"GEM/2026/B/89410"))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), expected)
                self.assertNotIn(b"Web HUD live", result.stdout)
                self.assertNotIn(b"jsonrpc", result.stdout)
                self.assertEqual(read(self.file), damaged)

    def test_alert_texts_that_differ_from_the_catalogue_are_listed_and_the_chains_checked_on(self):
        catalogue = os.path.join(self.folder.name, "tenders.jsonl")
        tender = {"tender_id": "T-1", "title": "Solar Pumps", "ministry_dept": "MNRE", "estimated_value_inr": 1000000,
                  "emd_amount_inr": 20000, "bid_end_date": "2026-12-01 15:00 IST", "category": "Solar",
                  "location": "Jaipur", "portal": "GeM", "verified_hash": "ab12"}

        def write_catalogue(**changed):
            with open(catalogue, "w", encoding="utf-8") as f:
                f.write(json.dumps(dict(tender, **changed)) + "\n" + json.dumps(dict(tender, tender_id="T-2")) + "\n")

        write_catalogue()
        args = ["--catalogue", program_path(catalogue), "mcp", "--audit-log", self.log]
        requests = [DISPATCH % (i, tender) for i, tender in enumerate(["T-1", "T-2", "T-1"], 1)]
        self.assertEqual(mcp(args, requests).returncode, 0)
        self.assertEqual(len(recompute(read(self.file))), 3)
        verify = ["audit", "verify", self.log, "--catalogue", program_path(catalogue)]
        self.assertEqual(quillon_e2e.run(verify).returncode, 0)

        write_catalogue(bid_end_date="2026-12-15 15:00 IST")  # the closing date moved
        result = quillon_e2e.run(verify)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr.decode(), "Warning: %s: 2 entries' alert text differs from this catalogue's "
                                                 "(payload_hash), at lines 1, 3\n" % self.log)
        self.assertEqual(result.stdout.decode().splitlines()[0],
                         "[+] %s: 3 entries; chain_hash and entry_hash chains intact" % self.log)
        self.assertEqual(result.stdout.decode().splitlines()[3:], [
            "    - payload_hash recomputed from the catalogue's alert text: 1; not checked (tender not in the "
            "catalogue): 0",
            "    - payload_hash differs from the catalogue's alert text: 2",
        ])

        # Damage after them is still damage, and status 1.
        lines = read(self.file).split(b"\n")
        lines[2] = lines[2].replace(b"+919800000000", b"+919800000001")
        with open(self.file, "wb") as f:
            f.write(b"\n".join(lines))
        result = quillon_e2e.run(verify)
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", "Error: %s:3: entry_hash does not match the entry\n" % self.log))

    def test_a_missing_file_or_a_folder(self):
        for path in (os.path.join(self.folder.name, "none"), self.folder.name):
            with self.subTest(path=path):
                result = self.verify(program_path(path))
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr.decode(), r"^Error: %s: [^\n]+\n$" % re.escape(program_path(path)))


class Recipe(LogFolder):
    """The README's recipe and `audit verify` agree: on what the program wrote, and on forgeries."""

    def write_log(self):
        phone = '+91 "x" \\ \u20b9 \u0001'
        call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {
            "name": "tender_dispatch_whatsapp", "arguments": {"tender_id": "GEM/2026/B/89410", "phone": phone}}}
        result = mcp(["mcp", "--audit-log", self.log], [json.dumps(call) + "\n", DISPATCH % (2, "CPPP/2026/IT/4412"),
                                                        DISPATCH % (3, "GEM/2026/MED/1094")])
        self.assertEqual(result.returncode, 0, result.stderr)
        data = read(self.file)
        self.assertEqual(json.loads(data.split(b"\n")[0])["recipient"], phone)
        return data

    def test_the_recipe_checks_a_log_the_program_wrote(self):
        data = self.write_log()
        chain, entry = recipe_check(data)
        result = self.verify()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("    - last chain_hash: %s\n" % chain, result.stdout.decode())
        self.assertIn("    - last entry_hash: %s\n" % entry, result.stdout.decode())

    def test_a_forged_log_is_refused_by_the_recipe_and_by_verify(self):
        lines = self.write_log().split(b"\n")[:-1]
        self.assertEqual(resealed(lines), lines, "the forger's hashes are the program's")
        second = lines[1]
        appended = lambda member: [lines[0], second[:-1] + member + b"}", lines[2]]  # noqa: E731
        in_the_second = lambda old, new: resealed([lines[0], second.replace(old, new), lines[2]])  # noqa: E731
        compact = "not in the log's compact form (white space or escapes where the writer puts none)"
        members = ("members are seq, timestamp, channel, payload_hash, chain_hash, tender_id, recipient, %s; "
                   "expected seq, timestamp, channel, payload_hash, chain_hash, tender_id, recipient, entry_hash "
                   "in this order")
        cases = [
            # After entry_hash: the kept entry_hash of the last line is unchanged.
            ("a second recipient", appended(b',"recipient":"+10000000000"'), 2,
             members % "entry_hash, recipient"),
            ("a second tender_id", appended(b',"tender_id":"GEM/2026/B/89410"'), 2,
             members % "entry_hash, tender_id"),
            ("a second timestamp", appended(b',"timestamp":"2030-01-01T00:00:00+00:00"'), 2,
             members % "entry_hash, timestamp"),
            ("CRLF line endings", [line + b"\r" for line in lines], 1, compact),
            ("trailing spaces", [lines[0], second + b"  ", lines[2]], 2, compact),
            # In the sealed part, both chains recomputed.
            ("a member given twice", in_the_second(b',"recipient":"+919800000000"',
                                                   b',"recipient":"+919800000000","recipient":"+10000000000"'), 2,
             members % "recipient, entry_hash"),
            ("a timestamp not RFC 3339", in_the_second(b'+00:00"', b'Z"'), 2,
             "timestamp is not RFC 3339 as the log writes it (YYYY-MM-DDTHH:MM:SS, a fraction of 3, 6 or 9 digits "
             "unless it is zero, +00:00)"),
            ("another channel", in_the_second(b"WHATSAPP_DISPATCH", b"SMS_DISPATCH"), 2,
             "channel is not WHATSAPP_DISPATCH, the only one the log holds"),
            ("an escape the writer does not write", in_the_second(b"CPPP/2026", b"CPPP\\/2026"), 2, compact),
        ]
        for what, forged, line, message in cases:
            with self.subTest(what):
                data = b"".join(forged_line + b"\n" for forged_line in forged)
                with open(self.file, "wb") as f:
                    f.write(data)
                self.assertIsInstance(recipe_check(data), Exception)
                result = self.verify()
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                 (1, b"", "Error: %s:%d: %s\n" % (self.log, line, message)))


class Restarts(LogFolder):
    def test_chains_continue_across_ui_and_mcp_runs(self):
        hashes = []
        hud = Hud(["ui", "-p", "0", "--audit-log", self.log])
        try:
            for tender in (b"GEM/2026/B/89410", b"CPPP/2026/IT/4412"):
                response = post(hud.port, b"/api/alert?id=" + tender)
                self.assertTrue(status_line(response).endswith(b"200 OK"))
                hashes.append(json.loads(body(response))["merkle_audit_hash"])
        finally:
            hud.stop()
        result, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 2, tender="GEM/2026/MED/1094")
        self.assertEqual(result.returncode, 0)
        hashes += [json.loads(a["result"]["content"][0]["text"])["merkle_audit_hash"] for a in answers]
        hud = Hud(["--audit-log", self.log, "ui", "-p", "0"])
        try:
            hashes.append(json.loads(body(post(hud.port, b"/api/alert")))["merkle_audit_hash"])
        finally:
            hud.stop()
        entries = recompute(read(self.file))
        self.assertEqual([e["chain_hash"] for e in entries], hashes)
        self.assertEqual([e["tender_id"] for e in entries], ["GEM/2026/B/89410", "CPPP/2026/IT/4412",
                                                             "GEM/2026/MED/1094", "GEM/2026/MED/1094",
                                                             "GEM/2026/B/89410"])
        self.assertEqual(self.verify().returncode, 0)

    def test_a_second_process_on_the_same_log_is_refused(self):
        hud = Hud(["ui", "-p", "0", "--audit-log", self.log])
        try:
            post(hud.port, b"/api/alert")
            before = read(self.file)
            result, _ = mcp_dispatches(["mcp", "--audit-log", self.log], 1)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, b"")
            self.assertEqual(result.stderr.decode(), "Error: %s is in use by another process\n" % self.log)
            self.assertEqual(read(self.file), before)
            # The check takes no lock.
            self.assertEqual(self.verify().returncode, 0)
        finally:
            hud.stop()

    def test_a_torn_last_line_is_cut_with_a_warning(self):
        mcp_dispatches(["mcp", "--audit-log", self.log], 3)
        lines = read(self.file).split(b"\n")
        whole = b"".join(line + b"\n" for line in lines[:2])
        with open(self.file, "wb") as f:
            f.write(whole + lines[2][:100])  # the third entry's write, cut short
        result, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 1, first_id=3)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), "Warning: %s: the last line has no line feed (a write cut short); "
                                                 "removed its 100 bytes\n" % self.log)
        entries = recompute(read(self.file))
        self.assertEqual(len(entries), 3)
        self.assertTrue(read(self.file).startswith(whole))

    def test_a_last_entry_without_its_line_feed_is_kept_and_its_line_feed_written_back(self):
        mcp_dispatches(["mcp", "--audit-log", self.log], 2)
        whole = read(self.file)
        with open(self.file, "wb") as f:
            f.write(whole[:-1])
        result = self.verify()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"2 entries; chain_hash and entry_hash chains intact", result.stdout)
        note = "Note: %s: the last entry checks but has no line feed after it; " % self.log
        self.assertEqual(result.stderr.decode(), note + "the next start with --audit-log writes it\n")
        self.assertEqual(read(self.file), whole[:-1])
        self.assertEqual(len(recompute(whole[:-1])), 2, "the recipe checks that entry too")
        result, _ = mcp_dispatches(["mcp", "--audit-log", self.log], 1, first_id=3)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), note + "wrote it\n")
        self.assertTrue(read(self.file).startswith(whole))
        self.assertEqual([e["seq"] for e in recompute(read(self.file))], [1, 2, 3])

    def test_a_last_line_that_no_write_leaves_is_damage(self):
        mcp_dispatches(["mcp", "--audit-log", self.log], 2)
        with open(self.file, "ab") as f:
            f.write(b"hello, I am not an entry")
        damaged = read(self.file)
        expected = ("Error: %s:3: not JSON; the line has no line feed, and is not the start of entry 3 either\n"
                    % self.log)
        result = self.verify()
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (1, b"", expected))
        result, _ = mcp_dispatches(["mcp", "--audit-log", self.log], 1, first_id=3)
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (1, b"", expected))
        self.assertEqual(read(self.file), damaged)


@quillon_e2e.not_under_wine("SIGKILL and file-size limits are POSIX")
class Crashes(LogFolder):
    def test_every_alert_answered_200_survives_a_kill(self):
        answered = []
        lock = threading.Lock()
        rounds = 4
        for _ in range(rounds):
            hud = Hud(["ui", "-p", "0", "--audit-log", self.log])
            stop = threading.Event()

            def client():
                while not stop.is_set():
                    try:
                        response = post(hud.port, b"/api/alert")
                    except OSError:
                        return
                    if status_line(response).endswith(b"200 OK"):
                        with lock:
                            answered.append(json.loads(body(response))["merkle_audit_hash"])

            threads = [threading.Thread(target=client) for _ in range(16)]
            for t in threads:
                t.start()
            time.sleep(random.uniform(0.3, 0.8))
            os.kill(hud.proc.pid, signal.SIGKILL)
            stop.set()
            for t in threads:
                t.join()
            hud.stop()
            result = self.verify()
            self.assertEqual(result.returncode, 0, result.stderr)
        entries = recompute(read(self.file))
        on_disk = {e["chain_hash"] for e in entries}
        self.assertGreater(len(answered), rounds)
        self.assertEqual([h for h in answered if h not in on_disk], [])


def limited_file_size(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


@quillon_e2e.not_under_wine("file-size limits are POSIX")
class FullDisk(LogFolder):
    LIMIT = 3000  # room for seven entries and part of an eighth

    def test_no_200_for_an_alert_not_on_disk_and_reads_go_on(self):
        hud = Hud(["ui", "-p", "0", "--audit-log", self.log], preexec_fn=limited_file_size(self.LIMIT))
        answered, refused = [], []
        try:
            for _ in range(12):
                response = post(hud.port, b"/api/alert")
                if status_line(response).endswith(b"200 OK"):
                    self.assertEqual(refused, [], "a 200 after a failed flush")
                    answered.append(json.loads(body(response))["merkle_audit_hash"])
                else:
                    self.assertEqual(status_line(response), b"HTTP/1.1 500 ERROR")
                    refused.append(json.loads(body(response))["error"])
            # The status says the log has failed; the rest of the document is as ever.
            status = json.loads(get(hud.port, b"/api/status").split(b"\r\n\r\n", 1)[1])
            self.assertEqual(status.pop("audit_log"), "failed: File too large")
            self.assertEqual(status, json.loads(status_body(hud.port)))
            self.assertTrue(status_line(get(hud.port, b"/api/tenders")).endswith(b"200 OK"))
        finally:
            hud.stop()
        self.assertEqual(len(answered), 7)
        self.assertEqual(set(refused), {"audit log %s: File too large" % self.log})
        # Back with room: the part of the eighth entry that the failed write left was cut back before the
        # failure was answered, so the log checks as it is, and grows.
        result, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 1)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        entries = recompute(read(self.file))
        self.assertEqual([e["chain_hash"] for e in entries][:7], answered)
        self.assertEqual(len(entries), 8)
        self.assertEqual(self.verify().returncode, 0)

    def test_mcp_gives_an_error_result(self):
        result, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 10,
                                         preexec_fn=limited_file_size(self.LIMIT))
        # Answered to the end, then the run tells the operator it failed.
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().count("Error: "), 1, result.stderr)
        failed = [a["result"] for a in answers if a["result"].get("isError")]
        self.assertEqual(len(answers) - len(failed), 7)
        self.assertEqual(json.loads(failed[0]["content"][0]["text"]),
                         {"error": "audit log %s: File too large" % self.log})
        self.assertEqual(len(recompute(read(self.file))), 7)


if __name__ == "__main__":
    quillon_e2e.main()
