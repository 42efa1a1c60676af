"""Real tender layouts through the servers, as a user starts them: an OCDS
release package, OCDS releases one a line, a flattened OCDS CSV and a
portal's export, each listed, searched and alerted on by the dashboard and
by MCP, with what a tender does not know shown as null and a dash."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import quillon_e2e

from test_hud import Hud, body_of, get, post

RELEASE = {
    "ocid": "ocds-abc123-R1", "id": "R1-tender", "date": "2026-11-01T10:00:00+05:30", "tag": ["tender"],
    "buyer": {"name": "Public Works Department"},
    "tender": {"id": "PWD/2026/7", "title": "Road resurfacing, NH-27", "value": {"amount": 2500000, "currency": "INR"},
               "tenderPeriod": {"endDate": "2026-12-20T15:00:00+05:30"},
               "items": [{"classification": {"description": "Road works"}}]},
}
AWARD = {"ocid": "ocds-abc123-R1", "id": "R1-award", "date": "2026-12-25T10:00:00+05:30", "tag": ["award"],
         "awards": [{"id": "A1"}]}
# Releases of another process, in dollars, without a closing date.
FOREIGN = {"ocid": "ocds-abc123-R2", "id": "R2", "date": "2026-11-02T10:00:00Z",
           "tender": {"id": "PWD/2026/8", "title": "Road signs", "value": {"amount": 900, "currency": "USD"}}}

LAYOUTS = {
    "package.json": json.dumps({"uri": "u", "publisher": {"name": "State Portal"},
                                "releases": [RELEASE, AWARD, FOREIGN]}).encode(),
    "releases.jsonl": b"".join(json.dumps(r).encode() + b"\n" for r in (RELEASE, AWARD, FOREIGN)),
    "flat.csv": ("ocid,tender/id,tender/title,buyer/name,tender/value/amount,tender/value/currency,"
                 "tender/tenderPeriod/endDate,tender/items/0/classification/description\n"
                 "ocds-abc123-R1,PWD/2026/7,\"Road resurfacing, NH-27\",Public Works Department,\"25,00,000\",INR,"
                 "20-Dec-2026 03:00 PM,Road works\n"
                 "ocds-abc123-R2,PWD/2026/8,Road signs,Public Works Department,900,USD,,\n").encode(),
    "export.csv": ("Tender ID,Title,Organisation Chain,Tender Value in \u20b9,EMD Amount in \u20b9,"
                   "Bid Submission End Date,Location\n"
                   "PWD/2026/7,\"Road resurfacing, NH-27\",Public Works Department||Roads,\"25,00,000\",\"50,000\","
                   "20-Dec-2026 03:00 PM,Guwahati\n"
                   "PWD/2026/8,Road signs,Public Works Department||Roads,NA,-,,Jorhat\n").encode(),
}


class RealLayouts(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillon-real-")
        self.addCleanup(shutil.rmtree, self.folder)
        for name, data in LAYOUTS.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)

    def mcp(self, name, calls):
        lines = "".join(json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call",
                                    "params": {"name": tool, "arguments": arguments}}) + "\n"
                        for i, (tool, arguments) in enumerate(calls))
        result = subprocess.run([quillon_e2e.BINARY, "mcp", "--catalogue", name], input=lines.encode(),
                                capture_output=True, cwd=self.folder, env=quillon_e2e.clean_environment(), timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stderr.decode(), [json.loads(line)["result"] for line in result.stdout.decode().splitlines()]

    def test_mcp_searches_each_layout_and_alerts_with_what_is_known(self):
        for name in LAYOUTS:
            with self.subTest(layout=name):
                warning, (found, costly, alert) = self.mcp(name, [
                    ("tender_search", {"query": "road"}),
                    ("tender_search", {"query": "road", "min_value_inr": 1}),
                    ("tender_dispatch_whatsapp", {"tender_id": "PWD/2026/8", "phone": "+91 98"}),
                ])
                tenders = json.loads(found["content"][0]["text"])
                self.assertEqual([t["tender_id"] for t in tenders], ["PWD/2026/7", "PWD/2026/8"])
                first, second = tenders
                self.assertEqual((first["title"], first["estimated_value_inr"], first["bid_end_date"]),
                                 ("Road resurfacing, NH-27", 2500000.0, "2026-12-20 15:00 IST"))
                self.assertEqual((second["estimated_value_inr"], second["bid_end_date"]), (None, None))
                # A minimum leaves out the tender whose value is not known.
                self.assertEqual([t["tender_id"] for t in json.loads(costly["content"][0]["text"])], ["PWD/2026/7"])
                self.assertIsNone(json.loads(alert["content"][0]["text"])["estimated_value_inr"])
                self.assertTrue(warning.startswith("Warning: %s: " % name), warning)

    def test_the_dashboard_lists_each_layout_and_shows_a_dash_for_what_is_not_known(self):
        for name in ("package.json", "export.csv"):
            with self.subTest(layout=name):
                here = os.getcwd()
                os.chdir(self.folder)
                try:
                    hud = Hud(["ui", "-p", "0", "--catalogue", name])
                finally:
                    os.chdir(here)
                try:
                    listed = json.loads(body_of(get(hud.port, b"/api/tenders?q=road")))
                    self.assertEqual([(t["tender_id"], t["estimated_value_inr"]) for t in listed],
                                     [("PWD/2026/7", 2500000.0), ("PWD/2026/8", None)])
                    page = body_of(get(hud.port, b"/?q=signs")).decode()
                    self.assertIn("<td><strong>\u2014</strong></td>", page)
                    answer = post(hud.port, b"/api/alert?id=PWD%2F2026%2F8")
                    self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:60])
                finally:
                    hud.stop()


if __name__ == "__main__":
    quillon_e2e.main()
