"""The durable audit log at its edges: what a dispatch's answer names."""
import json
import os
import unittest

import quillon_e2e
from test_audit_log import LogFolder, body, mcp_dispatches, read, recompute, status_line
from test_hud import Hud, get, post

# The members of a dispatch's result, as they always were (sorted), and the receipt a log adds after them.
RESULT_MEMBERS = ["estimated_value_inr", "latency_microseconds", "merkle_audit_hash", "recipient", "status",
                  "tender_id", "timestamp"]
RECEIPT_MEMBERS = ["seq", "entry_hash"]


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


if __name__ == "__main__":
    quillon_e2e.main()
