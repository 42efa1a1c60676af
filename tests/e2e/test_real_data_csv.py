"""Outside data as a user loads it: a flattened OCDS CSV and two portals'
exports given to `quillon --catalogue FILE scan`, read to the tenders they
hold (amounts as the portals write them, closing times in our own form, an
imported row's digest of its own bytes), and written back out as our own
CSV, which reads as the same tenders."""
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import quillon_e2e

FLAT_OCDS = (
    "ocid,id,date,tender/id,tender/title,tender/description,buyer/name,tender/value/amount,tender/value/currency,"
    "tender/tenderPeriod/endDate,tender/items/0/classification/description,tender/mainProcurementCategory,"
    "tender/deliveryAddresses/0/locality\n"
    'ocds-f5kvwu-2021_FCS_1,1,2024-12-04,2021_FCS_1,Transportation of Rice,,Food Department,"1,00,00,000",INR,'
    "11-Jun-2021 06:00 PM,Transport,services,Dhemaji\n"
    'ocds-f5kvwu-2021_FD_2,1,2024-12-04,2021_FD_2,,"Fish Feed Mill, Nalbari",Department of Fisheries,"6,096,470",,'
    "2021-11-30T14:30:00+05:30,,goods,Nalbari\n"
    "ocds-9p2ahr-2021_EN_3,1,2024-12-04,,Solar Pumps,,Energy Department,120000,USD,,Solar,goods,\n"
)

# A central portal's export, and GeM's in a spreadsheet's semicolons, with
# the empty columns and rows a spreadsheet leaves.
PORTAL = (
    "Tender ID,Tender Reference Number,Title,Organisation Chain,Tender Value in \u20b9,EMD Amount in \u20b9,"
    "Bid Submission End Date,Tender Category,Location,Pincode\n"
    '2026_PWD_1,PWD/12,Supply of 4" PVC pipes,Public Works||Roads Wing,"12,34,567.50","24,700",'
    "20-Nov-2026 03:00 PM,Goods,Jaipur,302001\n"
)
GEM = (
    "Bid No;Items;Department;EMD Amount;End Date;Product Category;;\n"
    "GEM/2026/B/1;Solar Street Lights;Ministry of New and Renewable Energy;NA;01/12/2026;Lighting;;\n"
    ";;;;;;;\n"
)


def rows_of(text):
    """The rows after the header, as the file holds their bytes."""
    return text.encode().split(b"\n")[1:]


class RealDataCsv(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillon-real-csv-")
        self.addCleanup(shutil.rmtree, self.folder)
        for name, text in (("flat.csv", FLAT_OCDS), ("portal.csv", PORTAL), ("gem.csv", GEM)):
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(text.encode())

    def run_quillon(self, args):
        return subprocess.run([quillon_e2e.BINARY, *args], capture_output=True, cwd=self.folder,
                              env=quillon_e2e.clean_environment(), timeout=30)

    def scan(self, names, *args, warnings=None):
        """The scan's output; its warnings, when given, are checked."""
        catalogues = [a for name in names for a in ("--catalogue", name)]
        result = self.run_quillon(catalogues + ["scan", *args])
        self.assertEqual(result.returncode, 0, result.stderr)
        if warnings is not None:
            self.assertEqual(result.stderr.decode(), "".join("Warning: %s\n" % w for w in warnings))
        return result.stdout.decode()

    def test_a_flattened_ocds_file(self):
        listed = json.loads(self.scan(["flat.csv"], "-q", "", "--format", "json",
                                      warnings=["flat.csv: 1 value in USD left unknown; 1 closing date not given"]))
        digests = [hashlib.sha256(row).hexdigest() for row in rows_of(FLAT_OCDS)[:3]]
        self.assertEqual(listed, [
            {"tender_id": "2021_FCS_1", "title": "Transportation of Rice", "ministry_dept": "Food Department",
             "estimated_value_inr": 10000000.0, "emd_amount_inr": None, "bid_end_date": "2021-06-11 18:00 IST",
             "category": "Transport", "location": "Dhemaji", "portal": "ocds-f5kvwu", "verified_hash": digests[0]},
            {"tender_id": "2021_FD_2", "title": "Fish Feed Mill, Nalbari", "ministry_dept": "Department of Fisheries",
             "estimated_value_inr": 6096470.0, "emd_amount_inr": None, "bid_end_date": "2021-11-30 14:30 IST",
             "category": "goods", "location": "Nalbari", "portal": "ocds-f5kvwu", "verified_hash": digests[1]},
            # No tender/id: the ocid; a value in dollars: unknown; no closing date.
            {"tender_id": "ocds-9p2ahr-2021_EN_3", "title": "Solar Pumps", "ministry_dept": "Energy Department",
             "estimated_value_inr": None, "emd_amount_inr": None, "bid_end_date": None, "category": "Solar",
             "location": "", "portal": "ocds-9p2ahr", "verified_hash": digests[2]},
        ])

    def test_the_report_over_portals_exports(self):
        lines = self.scan(["portal.csv", "gem.csv"], "-q", "", warnings=["gem.csv: 1 value not given"]).splitlines()
        self.assertEqual(lines[5], "[+] Found 2 Matching Tenders in 0.08ms:")
        self.assertEqual(lines[6:], [
            '    -> [2026_PWD_1] Supply of 4" PVC pipes | \u20b912.35 Lakhs | EMD: \u20b90.25 Lakhs | '
            "Ends: 2026-11-20 15:00 IST",
            "    -> [GEM/2026/B/1] Solar Street Lights | \u2014 | EMD: \u2014 | Ends: 2026-12-01 00:00 IST",
        ])
        listed = json.loads(self.scan(["portal.csv", "gem.csv"], "-q", "roads wing", "--format", "json"))
        self.assertEqual([(t["ministry_dept"], t["location"], t["portal"]) for t in listed],
                         [("Public Works / Roads Wing", "Jaipur, 302001", "")])
        (gem,) = json.loads(self.scan(["gem.csv"], "-q", "solar", "--format", "json"))
        self.assertEqual((gem["portal"], gem["category"], gem["verified_hash"]),
                         ("GeM", "Lighting", hashlib.sha256(rows_of(GEM)[0]).hexdigest()))

    def test_imported_tenders_written_as_our_own_csv_read_back_the_same(self):
        names = ["flat.csv", "portal.csv", "gem.csv"]
        written = self.scan(names, "-q", "", "--format", "csv")
        with open(os.path.join(self.folder, "own.csv"), "w", encoding="utf-8", newline="") as f:
            f.write(written)
        again = json.loads(self.scan(["own.csv"], "-q", "", "--format", "json"))
        direct = json.loads(self.scan(names, "-q", "", "--format", "json"))
        self.assertEqual(len(direct), 5)
        # Our own CSV has no "not given" for a closing date: an empty one reads as given, and empty.
        self.assertEqual(again, [dict(t, bid_end_date=t["bid_end_date"] or "") for t in direct])

    def test_an_outside_amount_that_is_no_amount_is_the_rows_fault(self):
        with open(os.path.join(self.folder, "bad.csv"), "wb") as f:
            f.write(PORTAL.replace('"12,34,567.50"', "about ten lakh").encode())
        result = self.run_quillon(["--catalogue", "bad.csv", "scan"])
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr.decode(),
                         'Error: bad.csv:2: column "Tender Value in \u20b9": "about ten lakh" is not an amount\n')

    def test_field_names_a_column(self):
        result = self.run_quillon(["--catalogue", "flat.csv", "--field", "bid_end_date=tender/description", "scan",
                                   "--field", "emd_amount_inr=id", "-q", "", "--format", "json"])
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = json.loads(result.stdout)
        self.assertEqual([(t["bid_end_date"], t["emd_amount_inr"]) for t in listed],
                         [(None, 1.0), ("Fish Feed Mill, Nalbari", 1.0), (None, 1.0)])
        self.assertEqual(result.stderr.decode(), "Warning: flat.csv: 1 value in USD left unknown; "
                                                 "2 closing dates not given; 1 closing date unreadable\n")
        missing = self.run_quillon(["--catalogue", "flat.csv", "--field", "title=Name", "scan"])
        self.assertEqual((missing.returncode, missing.stdout, missing.stderr.decode()),
                         (1, b"", 'Error: flat.csv:1: the header has no column "Name" (--field title=Name)\n'))


if __name__ == "__main__":
    quillon_e2e.main()
