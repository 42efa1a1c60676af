"""A catalogue of one's own, as a user loads it: --catalogue files read by scan
and mcp, the faults a bad file gives (and that nothing is served then),
Unicode search over imported text, and control characters kept off the terminal."""
import csv
import io
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import quillon_e2e

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

TENDER_FIELDS = ["tender_id", "title", "ministry_dept", "estimated_value_inr", "emd_amount_inr", "bid_end_date",
                 "category", "location", "portal", "verified_hash"]
AUCTION_FIELDS = ["property_id", "bank_name", "asset_type", "reserve_price_inr", "emd_inr", "auction_date", "city",
                  "discount_vs_market"]


def tender(tender_id, title="Solar Pumps", **fields):
    record = {"tender_id": tender_id, "title": title, "ministry_dept": "MNRE", "estimated_value_inr": 1000000,
              "emd_amount_inr": 20000, "bid_end_date": "2026-12-01 15:00 IST", "category": "Solar",
              "location": "Jaipur", "portal": "GeM", "verified_hash": "ab12"}
    record.update(fields)
    return record


def auction(property_id):
    return {"property_id": property_id, "bank_name": "SBI", "asset_type": "Flat", "reserve_price_inr": 5000000,
            "emd_inr": 500000, "auction_date": "2026-12-02", "city": "Pune", "discount_vs_market": "20%"}


def jsonl(*records):
    return "".join(json.dumps(r, ensure_ascii=False) + "\n" for r in records).encode()


def csv_text(fields, rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(fields)
    for row in rows:
        writer.writerow([row[f] for f in fields])
    return out.getvalue().encode()


class Catalogue(unittest.TestCase):
    """Each test writes its files into a scratch folder and runs there, so the
    files are named as a user types them (and Wine needs no path mapping)."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillon-catalogue-")
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)
        return name

    def run_quillon(self, args, stdin_bytes=None, timeout=30):
        return subprocess.run([quillon_e2e.BINARY, *args], input=stdin_bytes, capture_output=True, cwd=self.folder,
                              env=quillon_e2e.clean_environment(), timeout=timeout)

    def mcp_calls(self, catalogues, calls):
        """The results of tools/call requests, one per (tool, arguments)."""
        lines = "".join(json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call",
                                    "params": {"name": tool, "arguments": arguments}}) + "\n"
                        for i, (tool, arguments) in enumerate(calls))
        args = [a for path in catalogues for a in ("--catalogue", path)]
        result = self.run_quillon(["mcp", *args], stdin_bytes=lines.encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line)["result"] for line in result.stdout.decode().splitlines()]


class BadFiles(Catalogue):
    """Every decision of the formats, at the binary: status 1, one exact
    line per fault on standard error, and nothing printed or served."""

    CASES = [
        ("unknown extension", {"tenders.txt": jsonl(tender("T-1"))},
         ["tenders.txt: unknown catalogue format: the name must end in .jsonl or .ndjson (JSON Lines) or .csv (CSV)"]),
        ("empty file", {"a.jsonl": b""}, ["a.jsonl: the file holds no record"]),
        ("not an object", {"a.jsonl": jsonl(tender("T-1")) + b"[1]\n"}, ["a.jsonl:2: not a JSON object"]),
        ("key twice", {"a.jsonl": b'{"tender_id":"T-1","tender_id":"T-2"}\n'},
         ['a.jsonl:1: member "tender_id" given twice']),
        ("both kinds", {"a.jsonl": jsonl(dict(tender("T-1"), property_id="P"))},
         ['a.jsonl:1: has both "tender_id" and "property_id"']),
        ("missing field", {"a.csv": csv_text([f for f in TENDER_FIELDS if f != "location"], [tender("T-1")])},
         ['a.csv:1: the header has no "location" column']),
        ("money with separators", {"a.csv": csv_text(TENDER_FIELDS, [tender("T-1", estimated_value_inr="10,00,000")])},
         ['a.csv:2: "estimated_value_inr" is not a plain decimal number (no separators or currency sign): "10,00,000"']),
        ("Windows-1252 export", {"a.csv": csv_text(TENDER_FIELDS, [tender("T-1")]).replace(b"Solar", b"Solar \x96")},
         ["a.csv:2: not valid UTF-8: save the file as UTF-8 (a spreadsheet's CSV export may be in a Windows code page)"]),
        ("id in two files", {"a.jsonl": jsonl(auction("P-1"), tender("T-1")),
                             "b.csv": csv_text(TENDER_FIELDS, [tender("T-2"), tender("T-1")])},
         ['b.csv:3: duplicate tender_id "T-1": first at a.jsonl:2']),
        ("twenty faults at most, and a count of the rest",
         {"a.jsonl": b"[]\n" * 25}, ["a.jsonl:%d: not a JSON object" % n for n in range(1, 21)] + ["5 more faults not shown"]),
        ("one more fault is said as one", {"a.jsonl": b"[]\n" * 21},
         ["a.jsonl:%d: not a JSON object" % n for n in range(1, 21)] + ["1 more fault not shown"]),
    ]

    def test_each_fault_ends_the_run_before_anything_is_printed(self):
        for name, files, faults in self.CASES:
            with self.subTest(name):
                args = []
                for file_name, data in files.items():
                    args += ["--catalogue", self.write(file_name, data)]
                expected = "".join("Error: %s\n" % fault for fault in faults).encode()
                for command in (["scan", "-q", ""], ["scan", "--format", "json"], ["mcp"]):
                    result = self.run_quillon(args + command, stdin_bytes=b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n')
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", expected), command)
                for name_ in files:
                    os.remove(os.path.join(self.folder, name_))

    def test_the_dashboard_never_starts_listening(self):
        self.write("a.jsonl", b"[]\n")
        for args in (["--catalogue", "a.jsonl"], ["ui", "-p", "0", "--catalogue", "a.jsonl"],
                     ["--catalogue", "a.jsonl", "daemon", "-p", "0"]):
            with self.subTest(args=args):
                result = self.run_quillon(args, timeout=30)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, b"", b"Error: a.jsonl:1: not a JSON object\n"))

    def test_a_missing_file_gives_its_path_and_the_systems_reason(self):
        result = self.run_quillon(["scan", "--catalogue", "missing.jsonl"])
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        if quillon_e2e.WINE:
            self.assertRegex(result.stderr.decode(), r"^Error: missing\.jsonl: \S.*\n$")
        else:
            self.assertEqual(result.stderr, b"Error: missing.jsonl: No such file or directory\n")

    def test_test_refuses_a_catalogue(self):
        for args in (["test", "--catalogue", "a.jsonl"], ["--catalogue", "a.jsonl", "test"]):
            result = self.run_quillon(args)
            self.assertEqual((result.returncode, result.stdout), (2, b""))
            self.assertEqual(result.stderr, b"error: unexpected argument '--catalogue' found\n\n"
                                            b"Usage: quillon test\n\nFor more information, try '--help'.\n")


class Scan(Catalogue):
    def setUp(self):
        super().setUp()
        for name in ("catalogue.jsonl", "tenders.csv"):
            shutil.copy(os.path.join(EXAMPLES, name), self.folder)
        with open(os.path.join(EXAMPLES, "catalogue.jsonl"), encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        with open(os.path.join(EXAMPLES, "tenders.csv"), encoding="utf-8", newline="") as f:
            from_csv = list(csv.DictReader(f))
        for row in from_csv:
            for money in ("estimated_value_inr", "emd_amount_inr"):
                row[money] = float(row[money])
        # Files in the order given, records in file order.
        self.tenders = [r for r in records if "tender_id" in r] + from_csv
        self.auctions = [r for r in records if "property_id" in r]
        self.args = ["--catalogue", "catalogue.jsonl", "scan", "--catalogue", "tenders.csv"]

    def matches(self, query):
        fields = ("title", "category", "ministry_dept", "location")
        return [t for t in self.tenders if any(query.lower() in t[f].lower() for f in fields)]

    def test_report_counts_every_match_and_prints_the_first_n(self):
        result = self.run_quillon(self.args + ["-q", "solar", "--limit", "2"])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        found = self.matches("solar")
        self.assertGreater(len(found), 2)
        self.assertEqual(lines[5], "[+] Found %d Matching Tenders in 0.08ms:" % len(found))
        first = found[0]
        self.assertEqual(lines[6], "    -> [%s] %s | ₹%.2f Lakhs | EMD: ₹%.2f Lakhs | Ends: %s" % (
            first["tender_id"], first["title"], first["estimated_value_inr"] / 1e5, first["emd_amount_inr"] / 1e5,
            first["bid_end_date"]))
        self.assertEqual(len(lines), 8)

    def test_json_is_the_matching_tenders_alone_in_declaration_order(self):
        result = self.run_quillon(self.args + ["-q", "", "--format", "json"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.endswith(b"]\n"))
        listed = json.loads(result.stdout)
        self.assertEqual([list(t) for t in listed], [TENDER_FIELDS] * len(self.tenders))
        self.assertEqual(listed, [dict(t, estimated_value_inr=float(t["estimated_value_inr"]),
                                       emd_amount_inr=float(t["emd_amount_inr"])) for t in self.tenders])
        limited = json.loads(self.run_quillon(self.args + ["-q", "", "--format", "json", "--limit", "3"]).stdout)
        self.assertEqual(limited, listed[:3])

    def test_csv_reads_back_as_the_same_catalogue(self):
        result = self.run_quillon(self.args + ["-q", "", "--format", "csv"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = result.stdout.decode()
        self.assertTrue(text.startswith(",".join(TENDER_FIELDS) + "\n"))
        self.assertNotIn("\r", text)
        rows = list(csv.DictReader(io.StringIO(text, newline="")))
        self.assertEqual([r["tender_id"] for r in rows], [t["tender_id"] for t in self.tenders])
        self.write("again.csv", result.stdout)
        again = self.run_quillon(["scan", "--catalogue", "again.csv", "-q", "", "--format", "json"])
        direct = self.run_quillon(self.args + ["-q", "", "--format", "json"])
        self.assertEqual(again.stdout, direct.stdout)

    def test_control_characters_are_shown_as_escapes(self):
        self.write("odd.jsonl", jsonl(tender("T-\x1b[2J", title="Line one\nLine two \x1b]0;title\x07 \u009b"),
                                      tender("T-2", bid_end_date="soon\r"),
                                      # Reads as "H08GEM/2026/B/1" where the override is obeyed.
                                      tender("H08\u202e1/B/6202/MEG", title="\u2067Solar\u2069 \u202aPumps\u202c")))
        result = self.run_quillon(["scan", "--catalogue", "odd.jsonl", "-q", ""])
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertIn(r"-> [T-\x1b[2J] Line one\nLine two \x1b]0;title\x07 \u009b | ", out)
        self.assertIn(r"| Ends: soon\r" + "\n", out)
        self.assertIn(r"-> [H08\u202e1/B/6202/MEG] \u2067Solar\u2069 \u202aPumps\u202c | ", out)
        for byte in (b"\x1b", b"\x07", b"\r", "\u009b".encode(), "\u202e".encode(), "\u2067".encode(),
                     "\u2069".encode(), "\u202a".encode(), "\u202c".encode()):
            self.assertNotIn(byte, result.stdout)
        # The data formats keep every character: JSON escapes them, CSV quotes them.
        listed = json.loads(self.run_quillon(["scan", "--catalogue", "odd.jsonl", "-q", "", "--format", "json"]).stdout)
        self.assertEqual(listed[0]["title"], "Line one\nLine two \x1b]0;title\x07 \u009b")


class Mcp(Catalogue):
    def test_lists_are_paged_over_a_loaded_catalogue(self):
        self.write("many.jsonl", jsonl(*[tender("T-%03d" % i, location="Zone %d" % i) for i in range(150)],
                                       auction("P-1")))
        search, second, as_floats, last, whole, past, auctions, none, dispatched = self.mcp_calls(["many.jsonl"], [
            ("tender_search", {"query": "solar"}),
            ("tender_search", {"query": "solar", "offset": 100, "limit": 25}),
            ("tender_search", {"query": "solar", "offset": 100.0, "limit": 2.5e1}),
            ("tender_search", {"query": "zone 14", "limit": 1000}),
            ("tender_search", {"limit": 5000}),
            ("tender_search", {"offset": 2 ** 64}),
            ("tender_list_auctions", {}),
            ("tender_list_auctions", {"offset": 1e30}),
            ("tender_dispatch_whatsapp", {"tender_id": "T-149", "phone": "+91 98"}),
        ])
        self.assertEqual(len(json.loads(search["content"][0]["text"])), 100)
        self.assertEqual(search["content"][1], {"type": "text", "text": '{"next_offset":100,"total":150}'})
        self.assertEqual([t["tender_id"] for t in json.loads(second["content"][0]["text"])],
                         ["T-%03d" % i for i in range(100, 125)])
        self.assertEqual(second["content"][1]["text"], '{"next_offset":125,"total":150}')
        # Numbers written as floats page as the integers they are; past 64
        # bits, or past the end, a page is empty rather than the first again.
        self.assertEqual(as_floats, second)
        self.assertEqual(len(json.loads(whole["content"][0]["text"])), 150)
        self.assertEqual(past["content"], [{"type": "text", "text": "[]"}])
        self.assertEqual(none["content"], [{"type": "text", "text": "[]"}])
        self.assertEqual([t["tender_id"] for t in json.loads(last["content"][0]["text"])],
                         ["T-014"] + ["T-%03d" % i for i in range(140, 150)])
        self.assertEqual(len(last["content"]), 1)
        self.assertEqual([a["property_id"] for a in json.loads(auctions["content"][0]["text"])], ["P-1"])
        self.assertEqual(json.loads(dispatched["content"][0]["text"])["tender_id"], "T-149")

    def test_a_file_of_tenders_only_leaves_no_auctions(self):
        self.write("t.csv", csv_text(TENDER_FIELDS, [tender("T-1")]))
        (listed,) = self.mcp_calls(["t.csv"], [("tender_list_auctions", {})])
        self.assertEqual(listed["content"], [{"type": "text", "text": "[]"}])

    def test_unicode_search_agrees_with_an_independent_lower_casing(self):
        titles = ["ΟΔΟΣ ΠΑΤΗΣΙΩΝ: Road Works", "Σύστημα ύδρευσης (ΣΥΣΤΗΜΑ)", "İSTANBUL CADDESİ lighting",
                  "Istanbul Iİı dotted", "सौर ऊर्जा पंप की आपूर्ति", "सौर पैनल", "Plain ASCII SOLAR",
                  "ΚΑΛΟΣ ΟΔΟΣ-ΣΤΑΘΜΟΣ"]
        tenders = [tender("U-%d" % i, title=t) for i, t in enumerate(titles)]
        self.write("u.jsonl", jsonl(*tenders))
        queries = ["οδος", "ΟΔΟΣ", "σ", "ς", "σύστημα", "ΣΥΣΤΗΜΑ", "i̇stanbul", "İSTANBUL", "istanbul", "ı", "İ",
                   "सौर", "पंप", "solar", "ος-σ", "ΟΣ-Σ"]
        results = self.mcp_calls(["u.jsonl"], [("tender_search", {"query": q, "limit": 1000}) for q in queries])
        for query, result in zip(queries, results):
            with self.subTest(query=query):
                found = [t["tender_id"] for t in json.loads(result["content"][0]["text"])]
                # Python's str.lower is the full mapping with the final-sigma
                # rule, as the search's is; the search tries these fields.
                expected = [t["tender_id"] for t in tenders
                            if any(query.lower() in t[f].lower()
                                   for f in ("title", "category", "ministry_dept", "location"))]
                self.assertEqual(found, expected)
        # The cases that make the rule visible, spelled out.
        by_query = dict(zip(queries, ([t["tender_id"] for t in json.loads(r["content"][0]["text"])]
                                      for r in results)))
        self.assertEqual(by_query["ΟΔΟΣ"], ["U-0", "U-7"], "capital sigma at a word's end is final")
        self.assertEqual(by_query["İSTANBUL"], ["U-2"], "dotted capital I keeps its dot")
        self.assertEqual(by_query["सौर"], ["U-4", "U-5"])


class LargeCatalogue(Catalogue):
    """Files large enough that the program reads them in parts on every
    processor: the same records as written, in file order; and a file whose
    only fault comes last, which is read whole before the plain reading that
    reports it, costs little more than that plain reading alone."""

    COUNT = 80000

    def records(self):
        scripts = ["Solar Pumps", "सौर पंप \"Phase 2\"", "ΥΔΡΕΥΣΗΣ, φωτοβολταϊκά", "Roads,\r\nand drains"]
        for i in range(self.COUNT):
            if i % 10 == 9:
                yield auction("P-%d" % i)
            else:
                yield tender("T-%d" % i, title="%s %d" % (scripts[i % 4], i), estimated_value_inr=i * 1.5,
                             location=["Jaipur", "Pune, MH", "\"Quoted\" Town"][i % 3], verified_hash="%040x" % (i * 7919))

    def test_a_large_file_reads_as_written(self):
        records = list(self.records())
        tenders = [r for r in records if "tender_id" in r]
        self.write("big.jsonl", jsonl(*records))
        self.write("big.csv", csv_text(TENDER_FIELDS, tenders))
        self.assertGreater(os.path.getsize(os.path.join(self.folder, "big.csv")), 8 << 20)
        expected = [dict(t, estimated_value_inr=float(t["estimated_value_inr"]),
                         emd_amount_inr=float(t["emd_amount_inr"])) for t in tenders]
        for name in ("big.jsonl", "big.csv"):
            with self.subTest(name):
                result = self.run_quillon(["scan", "--catalogue", name, "-q", "", "--format", "json"], timeout=120)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(json.loads(result.stdout), expected)
        auction_ids = [r["property_id"] for r in records if "property_id" in r]
        listed = self.mcp_calls(["big.jsonl"], [("tender_list_auctions", {"limit": 1000, "offset": 7000})])
        self.assertEqual([a["property_id"] for a in json.loads(listed[0]["content"][0]["text"])], auction_ids[7000:])

    @quillon_e2e.not_under_wine("the time and peak memory measured would be Wine's")
    def test_a_fault_in_the_last_line_costs_little_more_than_one_in_the_first(self):
        import resource
        import time
        body = jsonl(*self.records())
        self.write("last.jsonl", body + b"[]\n")
        self.write("first.jsonl", b"[]\n" + body)

        def measured(name):
            begun = time.monotonic()
            process = subprocess.Popen([quillon_e2e.BINARY, "--catalogue", name, "scan"], cwd=self.folder,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=quillon_e2e.clean_environment())
            out, err = process.stdout.read(), process.stderr.read()
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            process.stdout.close()
            process.stderr.close()
            return time.monotonic() - begun, usage.ru_maxrss, process.returncode, out, err

        lines = body.count(b"\n")
        first_seconds, first_kb, status, out, err = measured("first.jsonl")
        self.assertEqual((status, out, err), (1, b"", b"Error: first.jsonl:1: not a JSON object\n"))
        last_seconds, last_kb, status, out, err = measured("last.jsonl")
        self.assertEqual((status, out, err), (1, b"", b"Error: last.jsonl:%d: not a JSON object\n" % (lines + 1)))
        self.assertLess(last_seconds, 3 * first_seconds + 0.5, (last_seconds, first_seconds))
        self.assertLess(last_kb, 1.25 * first_kb + 8192, (last_kb, first_kb))


if __name__ == "__main__":
    quillon_e2e.main()
