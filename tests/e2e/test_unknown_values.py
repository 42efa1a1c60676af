"""What a tender does not know, as each front end shows it, and catalogues
read the ways everyday files come: piped in on standard input, saved as
UTF-16 by Windows, with a warning line for what was left unknown."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import quillon_e2e

HEADER = ("tender_id,title,ministry_dept,estimated_value_inr,emd_amount_inr,bid_end_date,category,location,portal,"
          "verified_hash\n")
# T-2 knows neither its value nor its EMD.
ROWS = ("T-1,Solar pumps,MNRE,2500000,50000,2026-12-01 15:00 IST,Solar,Jaipur,GeM,ab12\n"
        "T-2,Solar lamps,MNRE,,,2026-12-02 15:00 IST,Solar,Pune,GeM,cd34\n")


class UnknownValues(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillon-unknown-")
        self.addCleanup(shutil.rmtree, self.folder)
        with open(os.path.join(self.folder, "t.csv"), "w", encoding="utf-8", newline="") as f:
            f.write(HEADER + ROWS)

    def run_quillon(self, args, stdin_bytes=None):
        return subprocess.run([quillon_e2e.BINARY, *args], input=stdin_bytes, capture_output=True, cwd=self.folder,
                              env=quillon_e2e.clean_environment(), timeout=30)

    def test_scan_shows_a_dash_in_text_null_in_json_and_an_empty_field_in_csv(self):
        text = self.run_quillon(["--catalogue", "t.csv", "scan", "-q", "lamps"])
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertIn("] Solar lamps | \u2014 | EMD: \u2014 | Ends: 2026-12-02 15:00 IST",
                      text.stdout.decode())
        self.assertEqual(text.stderr.decode(), "Warning: t.csv: 1 value not given\n")
        as_json = self.run_quillon(["--catalogue", "t.csv", "scan", "-q", "lamps", "--format", "json"])
        (record,) = json.loads(as_json.stdout)
        self.assertEqual((record["estimated_value_inr"], record["emd_amount_inr"]), (None, None))
        as_csv = self.run_quillon(["--catalogue", "t.csv", "scan", "-q", "lamps", "--format", "csv"])
        self.assertEqual(as_csv.stdout.decode().splitlines()[1],
                         "T-2,Solar lamps,MNRE,,,2026-12-02 15:00 IST,Solar,Pune,GeM,cd34")

    def test_a_minimum_value_leaves_out_what_is_not_known_and_no_minimum_keeps_it(self):
        def ids(minimum):
            result = self.run_quillon(["--catalogue", "t.csv", "scan", "-q", "solar", "-m", minimum,
                                       "--format", "json"])
            self.assertEqual(result.returncode, 0, result.stderr)
            return [t["tender_id"] for t in json.loads(result.stdout)]
        self.assertEqual(ids("0"), ["T-1", "T-2"])
        self.assertEqual(ids("1"), ["T-1"])

    def test_mcp_lists_null_and_an_alert_says_a_dash(self):
        lines = "".join(json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call",
                                    "params": {"name": name, "arguments": arguments}}) + "\n"
                        for i, (name, arguments) in enumerate([
                            ("tender_search", {"query": "lamps"}),
                            ("tender_dispatch_whatsapp", {"tender_id": "T-2", "phone": "+91 98"}),
                        ]))
        result = self.run_quillon(["mcp", "--catalogue", "t.csv"], stdin_bytes=lines.encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        search, dispatched = [json.loads(line)["result"] for line in result.stdout.decode().splitlines()]
        (record,) = json.loads(search["content"][0]["text"])
        self.assertIsNone(record["estimated_value_inr"])
        self.assertIsNone(json.loads(dispatched["content"][0]["text"])["estimated_value_inr"])

    def test_standard_input_is_read_as_a_file_of_the_layout_it_holds(self):
        csv_bytes = (HEADER + ROWS).encode()
        jsonl_bytes = b"".join(json.dumps({"tender_id": t, "title": "Pipes", "ministry_dept": "PWD",
                                           "estimated_value_inr": 5, "emd_amount_inr": None,
                                           "bid_end_date": None, "category": "", "location": "",
                                           "portal": "", "verified_hash": ""}).encode() + b"\n"
                               for t in ("J-1", "J-2"))
        for given, expected, warning in (
                (csv_bytes, ["T-1", "T-2"], "1 value not given"),
                (jsonl_bytes, ["J-1", "J-2"], "2 closing dates not given")):
            result = self.run_quillon(["--catalogue", "-", "scan", "-q", "", "--format", "json"], stdin_bytes=given)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual([t["tender_id"] for t in json.loads(result.stdout)], expected)
            self.assertEqual(result.stderr.decode(), "Warning: (standard input): %s\n" % warning)
        # A piped file's faults name it as standard input.
        bad = self.run_quillon(["--catalogue", "-", "scan"], stdin_bytes=b"[1]\n")
        self.assertEqual((bad.returncode, bad.stdout, bad.stderr),
                         (1, b"", b"Error: (standard input):1: not a JSON object\n"))

    def test_a_csv_saved_as_utf16_reads_as_its_text(self):
        with open(os.path.join(self.folder, "u.csv"), "wb") as f:
            f.write(b"\xff\xfe" + (HEADER + ROWS.replace("Solar lamps", "\u0938\u094c\u0930 lamps"))
                    .replace("\n", "\r\n").encode("utf-16-le"))
        result = self.run_quillon(["--catalogue", "u.csv", "scan", "-q", "lamps", "--format", "json"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([t["title"] for t in json.loads(result.stdout)], ["\u0938\u094c\u0930 lamps"])


if __name__ == "__main__":
    quillon_e2e.main()
