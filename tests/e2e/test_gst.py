"""GST reconciliation as a user runs it: `gst reconcile` in each format, its exit
statuses, and the MCP tool gst_reconcile_files on the same files."""
import csv
import io
import json
import os
import tempfile
import unittest

import quillon_e2e

SUPPLIER = "29AAGCB7383J1Z4"
OTHER_STATE = "27AAGCB7383J1Z8"  # the same PAN in another state
REGISTER = (
    "GSTIN of Supplier,Invoice No,Invoice Date,Taxable Value,Integrated Tax,Central Tax,State/UT Tax,Cess\n"
    f"{SUPPLIER},INV/2024-25/001,05-04-2024,\"1,00,000.00\",18000,0,0,0\n"
    f"{SUPPLIER},INV/2024-25/002,06-04-2024,50000,9000,0,0,0\n"
    f"{SUPPLIER},INV/2024-25/003,07-04-2024,20000,3600,0,0,0\n"
    f"{OTHER_STATE},INV/2024-25/004,08-04-2024,10000,1800,0,0,0\n"
)


def invoice(number, date, taxable, igst, **more):
    return dict({"inum": number, "dt": date, "val": taxable + igst, "pos": "29", "rev": "N", "itcavl": "Y",
                 "items": [{"num": 1, "rt": 18, "txval": taxable, "igst": igst, "cgst": 0, "sgst": 0, "cess": 0}]},
                **more)


STATEMENT = {"chksum": "x", "data": {"gstin": "27AAPFU0939F1ZV", "rtnprd": "042024", "gendt": "14-05-2024", "docdata": {
    "b2b": [{"ctin": SUPPLIER, "trdnm": "Bharat Supplies", "inv": [
        invoice("INV001", "05-04-2024", 100000, 18000),
        invoice("INV002", "06-04-2024", 50000, 8000),
        invoice("INV009", "09-04-2024", 5000, 900, itcavl="N", rsn="P"),
        invoice("INV004", "08-04-2024", 10000, 1800),
    ]}]}}}


class GstReconcile(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.books = os.path.join(self.folder.name, "register.csv")
        self.statement = os.path.join(self.folder.name, "2b.json")
        with open(self.books, "w", encoding="utf-8", newline="") as f:
            f.write(REGISTER)
        with open(self.statement, "w", encoding="utf-8") as f:
            json.dump(STATEMENT, f)

    def tearDown(self):
        self.folder.cleanup()

    def reconcile(self, *more):
        return quillon_e2e.run(["gst", "reconcile", "--books", self.books, "--gstr2b", self.statement, *more])

    def test_json_document_has_every_category(self):
        done = self.reconcile("--format", "json")
        self.assertEqual(done.returncode, 0, done.stderr)
        document = json.loads(done.stdout)
        counts = {name: c["count"] for name, c in document["summary"]["categories"].items()}
        self.assertEqual(counts["matched"], 1)
        self.assertEqual(counts["mismatch"], 1)
        self.assertEqual(counts["other_gstin"], 1)
        self.assertEqual(counts["missing_in_2b"], 1)
        self.assertEqual(counts["missing_in_books"], 1)
        self.assertEqual(counts["itc_unavailable"], 1)
        mismatch = next(f for f in document["findings"] if f["category"] == "mismatch")
        self.assertEqual(mismatch["differences"], {"igst": 1000.0})
        self.assertEqual(document["summary"]["credit_at_risk"][0]["gstin"], SUPPLIER)
        self.assertEqual(document["summary"]["credit_at_risk"][0]["tax"], 4600.0)
        self.assertEqual(document["findings_left_out"], 0)

    def test_text_and_csv(self):
        text = self.reconcile()
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertIn(b"Credit at risk: Rs 4600.00 at 1 suppliers", text.stdout)
        self.assertIn(b"[mismatch]", text.stdout)
        rows = list(csv.DictReader(io.StringIO(self.reconcile("--format", "csv").stdout.decode())))
        self.assertEqual(sorted({row["category"] for row in rows}),
                         ["itc_unavailable", "mismatch", "missing_in_2b", "missing_in_books", "other_gstin"])

    def test_wider_tolerance_makes_the_mismatch_a_match(self):
        document = json.loads(self.reconcile("--format", "json", "--tolerance", "1000").stdout)
        self.assertEqual(document["summary"]["categories"]["matched"]["count"], 2)

    def test_faults_and_bad_command_lines(self):
        with open(self.books, "a", encoding="utf-8") as f:
            f.write(f"{SUPPLIER},INV5,31-02-2024,1,0,0,0,0\n")
        done = self.reconcile()
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        self.assertIn(f'Error: {self.books}:6: column "Invoice Date": "31-02-2024" is not a date'.encode(), done.stderr)
        missing = quillon_e2e.run(["gst", "reconcile", "--books", self.books])
        self.assertEqual(missing.returncode, 2)
        self.assertIn(b"the argument '--gstr2b <2B.json>' is required", missing.stderr)
        self.assertEqual(self.reconcile("--format", "xml").returncode, 2)
        self.assertEqual(self.reconcile("--date-window", "-1").returncode, 2)
        self.assertEqual(quillon_e2e.run(["gst"]).returncode, 2)

    def test_mcp_tool(self):
        calls = [
            {"books_path": self.books, "gstr2b_path": self.statement, "tolerance": 1, "date_window": 10},
            {"books_path": self.books, "gstr2b_path": 7},
            {"books_path": self.books, "gstr2b_path": self.statement, "tolerance": "1"},
            {"books_path": self.books, "gstr2b_path": os.path.join(self.folder.name, "none.json")},
        ]
        lines = "".join(json.dumps({"jsonrpc": "2.0", "id": k, "method": "tools/call",
                                    "params": {"name": "gst_reconcile_files", "arguments": arguments}}) + "\n"
                        for k, arguments in enumerate(calls))
        done = quillon_e2e.run(["mcp"], stdin_bytes=lines.encode())
        answers = [json.loads(line)["result"] for line in done.stdout.decode().splitlines()]
        self.assertEqual(len(answers), 4, done.stderr)
        document = json.loads(answers[0]["content"][0]["text"])
        self.assertNotIn("isError", answers[0])
        self.assertEqual(document["summary"]["categories"]["mismatch"]["count"], 1)
        for answer in answers[1:]:
            self.assertTrue(answer.get("isError"), answer)
        self.assertIn("none.json", json.loads(answers[3]["content"][0]["text"])["error"])


if __name__ == "__main__":
    quillon_e2e.main()
