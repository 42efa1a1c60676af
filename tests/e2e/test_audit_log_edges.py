"""The durable audit log at its edges: the file changed under a running server, what a dispatch's answer
names, how the operator learns of a failure, and a log that cannot be written."""
import json
import os
import shutil
import subprocess
import unittest

import quillon_e2e
from test_audit_log import (DISPATCH, LogFolder, body, limited_file_size, mcp_dispatches, program_path, read,
                            recompute, status_line)
from test_hud import Hud, get, post

# The members of a dispatch's result, as they always were (sorted), and the receipt a log adds after them.
RESULT_MEMBERS = ["estimated_value_inr", "latency_microseconds", "merkle_audit_hash", "recipient", "status",
                  "tender_id", "timestamp"]
RECEIPT_MEMBERS = ["seq", "entry_hash"]
NOT_AT_PATH = "the file is no longer at its path (No such file or directory)"


def stop(hud):
    """Stops the server and returns what it wrote to standard error."""
    hud.proc.kill()
    hud.proc.wait(timeout=20)
    err = hud.proc.stderr.read()
    hud.proc.stdout.close()
    hud.proc.stderr.close()
    return err


def status_of(hud):
    return json.loads(body(get(hud.port, b"/api/status")))


def alert(hud):
    """One alert POSTed: (status line, parsed body)."""
    response = post(hud.port, b"/api/alert")
    return status_line(response), json.loads(body(response))


def mcp_result(answer):
    return json.loads(answer["result"]["content"][0]["text"])


class McpSession:
    """A `quillon mcp` fed one request at a time, each answer read before the next is sent."""

    def __init__(self, args):
        self.proc = subprocess.Popen([quillon_e2e.BINARY, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=quillon_e2e.clean_environment())
        self.sent = 0

    def dispatch(self, tender="GEM/2026/B/89410"):
        self.sent += 1
        self.proc.stdin.write((DISPATCH % (self.sent, tender)).encode())
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def end(self):
        """Closes its input: (exit status, standard error)."""
        _, err = self.proc.communicate(timeout=30)
        return self.proc.returncode, err


@quillon_e2e.not_under_wine("Windows keeps an open log from being removed, renamed or written by others")
class ChangedUnderARunningServer(LogFolder):
    """What an operator may do to the log while the server runs. Each answer after it is a 500 naming what
    happened, nothing is written into what is then at the path, the status says so, and standard error has one
    Error line."""

    def cases(self):
        def remove_folder(folder, path):
            shutil.rmtree(folder)

        def rename_a_copy_over(folder, path):
            shutil.copyfile(path, path + ".copy")
            os.rename(path + ".copy", path)

        def copy_then_truncate(folder, path):  # what logrotate's copytruncate does
            shutil.copyfile(path, path + ".1")
            os.truncate(path, 0)

        def rename_away(folder, path):  # rotation while running
            os.rename(path, path + ".1")

        return [
            ("its folder removed", remove_folder, NOT_AT_PATH),
            ("a copy renamed over it", rename_a_copy_over, "another file has taken its path (renamed or copied "
                                                           "over it)"),
            ("copied, then cut to nothing", copy_then_truncate, "the file is 0 bytes, not the %d written (cut, or "
                                                                "written by another program)"),
            ("renamed away", rename_away, NOT_AT_PATH),
        ]

    def test_the_hud_answers_500_once_the_path_no_longer_names_the_file_it_wrote(self):
        for name, change, reason in self.cases():
            with self.subTest(name):
                folder = os.path.join(self.folder.name, name.replace(" ", "-").replace(",", ""))
                os.mkdir(folder)
                path = os.path.join(folder, "alerts.jsonl")
                log = program_path(path)
                hud = Hud(["ui", "-p", "0", "--audit-log", log])
                try:
                    answered = [alert(hud) for _ in range(2)]
                    self.assertEqual([status for status, _ in answered], [b"HTTP/1.1 200 OK"] * 2)
                    self.assertEqual(status_of(hud)["audit_log"], "ok")
                    if "%d" in reason:
                        reason = reason % os.path.getsize(path)
                    change(folder, path)
                    left = read(path) if os.path.exists(path) else None
                    refused = [alert(hud) for _ in range(10)]
                    self.assertEqual(refused, [(b"HTTP/1.1 500 ERROR", {"error": "audit log %s: %s" % (log, reason)})]
                                     * 10)
                    self.assertEqual(status_of(hud)["audit_log"], "failed: " + reason)
                    self.assertTrue(status_line(get(hud.port, b"/api/tenders")).endswith(b"200 OK"))
                    self.assertEqual(read(path) if os.path.exists(path) else None, left)
                finally:
                    err = stop(hud)
                self.assertEqual(err.decode(), "Error: audit log %s: %s\n" % (log, reason))
                # A rotation's copy holds the answered entries, whole.
                if os.path.exists(path + ".1"):
                    self.assertEqual([e["chain_hash"] for e in recompute(read(path + ".1"))],
                                     [result["merkle_audit_hash"] for _, result in answered])

    def test_mcp_gives_error_results_and_ends_with_status_1(self):
        session = McpSession(["mcp", "--audit-log", self.log])
        first = session.dispatch()
        self.assertNotIn("isError", first["result"])
        size = os.path.getsize(self.file)
        os.truncate(self.file, 0)
        reason = "the file is 0 bytes, not the %d written (cut, or written by another program)" % size
        for _ in range(2):
            answer = session.dispatch()
            self.assertTrue(answer["result"].get("isError"))
            self.assertEqual(mcp_result(answer), {"error": "audit log %s: %s" % (self.log, reason)})
        status, err = session.end()
        self.assertEqual(status, 1)
        self.assertEqual(err.decode(), "Error: audit log %s: %s\n" % (self.log, reason))
        self.assertEqual(read(self.file), b"")


class Receipts(LogFolder):
    def test_each_result_ends_with_its_log_lines_seq_and_entry_hash(self):
        hud = Hud(["ui", "-p", "0", "--audit-log", self.log])
        try:
            results = [alert(hud)[1] for _ in range(2)]
        finally:
            stop(hud)
        result, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 2)
        self.assertEqual(result.returncode, 0)
        results += [mcp_result(a) for a in answers]
        entries = recompute(read(self.file))
        self.assertEqual(len(entries), 4)
        for seq, (result, entry) in enumerate(zip(results, entries), 1):
            self.assertEqual(list(result), RESULT_MEMBERS + RECEIPT_MEMBERS)
            self.assertEqual((result["seq"], result["entry_hash"], result["merkle_audit_hash"]),
                             (seq, entry["entry_hash"], entry["chain_hash"]))

    def test_without_a_log_the_result_has_no_receipt(self):
        hud = Hud(["ui", "-p", "0"])
        try:
            self.assertEqual(list(alert(hud)[1]), RESULT_MEMBERS)
            self.assertNotIn("audit_log", status_of(hud))
        finally:
            stop(hud)
        result, answers = mcp_dispatches(["mcp"], 1)
        self.assertEqual(list(mcp_result(answers[0])), RESULT_MEMBERS)

    def test_a_dispatch_after_a_torn_line_was_cut_is_told_apart_from_the_lost_one(self):
        _, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 3)
        lost = mcp_result(answers[2])
        os.truncate(self.file, os.path.getsize(self.file) - 10)  # the third line torn, as a crash leaves it
        result, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 1)
        self.assertRegex(result.stderr.decode(), r"^Warning: [^\n]+ removed its \d+ bytes\n$")
        again = mcp_result(answers[0])
        # The same alert after the same entry: the chain hash alone cannot tell them apart.
        self.assertEqual(again["merkle_audit_hash"], lost["merkle_audit_hash"])
        self.assertEqual(again["seq"], 3)
        self.assertNotEqual(again["entry_hash"], lost["entry_hash"])
        self.assertEqual(recompute(read(self.file))[2]["entry_hash"], again["entry_hash"])


@quillon_e2e.not_under_wine("file-size limits are POSIX")
class FailureIsTold(LogFolder):
    LIMIT = 3000  # room for seven entries and part of an eighth

    def test_the_hud_says_so_in_its_status_and_once_on_standard_error(self):
        hud = Hud(["ui", "-p", "0", "--audit-log", self.log], preexec_fn=limited_file_size(self.LIMIT))
        try:
            self.assertEqual(status_of(hud)["audit_log"], "ok")
            statuses = [alert(hud)[0] for _ in range(10)]
            status = status_of(hud)
        finally:
            err = stop(hud)
        self.assertEqual(statuses, [b"HTTP/1.1 200 OK"] * 7 + [b"HTTP/1.1 500 ERROR"] * 3)
        self.assertEqual(list(status), ["active_auctions", "active_tenders", "app", "audit_log", "port", "ram_mb",
                                        "status", "version"])
        self.assertEqual(status["audit_log"], "failed: File too large")
        self.assertEqual(err.decode(), "Error: audit log %s: File too large\n" % self.log)
        # The part of the eighth entry that went in was cut off again before anyone was answered.
        data = read(self.file)
        self.assertTrue(data.endswith(b"\n"))
        self.assertEqual(len(recompute(data)), 7)
        result, _ = mcp_dispatches(["mcp", "--audit-log", self.log], 1)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_mcp_ends_with_status_1(self):
        result, answers = mcp_dispatches(["mcp", "--audit-log", self.log], 10,
                                         preexec_fn=limited_file_size(self.LIMIT))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "Error: audit log %s: File too large\n" % self.log)
        self.assertEqual(len([a for a in answers if not a["result"].get("isError")]), 7)
        self.assertEqual(len(answers), 10)


@quillon_e2e.not_under_wine("POSIX permissions")
class Unwritable(LogFolder):
    def test_a_log_that_cannot_be_opened_for_writing_is_refused_at_the_start(self):
        mcp_dispatches(["mcp", "--audit-log", self.log], 1)
        before = read(self.file)
        os.chmod(self.file, 0o400)
        program, as_owner = quillon_e2e.BINARY, None
        if os.geteuid() == 0:  # root writes whatever the mode: the program runs as nobody, the log's owner
            nobody = 65534
            os.chown(self.folder.name, nobody, nobody)
            os.chown(self.file, nobody, nobody)
            as_owner = lambda: os.setuid(nobody)  # noqa: E731
            # The build may lie where nobody may not go (under /root): nobody runs a copy beside the log.
            program = os.path.join(self.folder.name, "quillon")
            shutil.copy2(quillon_e2e.BINARY, program)
        result = subprocess.run([program, "mcp", "--audit-log", self.log],
                                input=(DISPATCH % (1, "GEM/2026/B/89410")).encode(), capture_output=True,
                                env=quillon_e2e.clean_environment(), timeout=60, preexec_fn=as_owner)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr.decode(), "Error: %s: Permission denied\n" % self.log)
        self.assertEqual(read(self.file), before)


if __name__ == "__main__":
    quillon_e2e.main()
