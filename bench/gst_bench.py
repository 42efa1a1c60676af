"""The GST reconciliation, for bench/run_bench.py: a purchase register and a
GSTR-2B statement of 200,000 documents each (bench/make_gst.py), reconciled
by `quillon gst reconcile --format json` under GNU time, against Python's
json.load of the statement alone (the target: no slower than that) and a
plain sort-and-join in Python of the same two files (for the record: what a
script written in an afternoon does). The three take turns, the order
turned each round; each round's findings are kept from quillon's last run."""

from __future__ import annotations

import csv
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import bench_report as report
from ocds_bench import timed

BENCH = Path(__file__).resolve().parent

# Python's own reading of the statement, and nothing else.
JSON_LOAD = "import json, sys\nwith open(sys.argv[1], 'rb') as f:\n    json.load(f)\n"

# The straightforward join: every document of both sides keyed by the
# supplier, the type and the number with its separators and zeros dropped,
# sorted, and walked side by side; a pair within a rupee on every head is a
# match, the rest are told apart by which side lacks them.
SORT_JOIN = r'''
import csv, json, re, sys

def norm(number):
    number = re.sub(r"[\s/\\._-]+", "", number.upper())
    return re.sub(r"\d+", lambda m: m.group().lstrip("0") or "0", number)

def paise(text):
    text = str(text).replace(",", "")
    whole, _, fraction = text.partition(".")
    sign = -1 if whole.startswith("-") else 1
    return sign * (abs(int(whole or 0)) * 100 + int((fraction + "00")[:2]))

books = {}
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.DictReader(f):
        kind = {"Invoice": "I", "Credit Note": "C", "Debit Note": "D", "Bill of Entry": "B"}[row["Document Type"]]
        key = (row["GSTIN of Supplier"], kind, norm(row["Invoice No"]))
        heads = [paise(row[h]) for h in ("Taxable Value", "Integrated Tax", "Central Tax", "State/UT Tax", "Cess")]
        old = books.get(key)
        books[key] = heads if old is None else [a + b for a, b in zip(old, heads)]
with open(sys.argv[2], "rb") as f:
    docdata = json.load(f)["data"]["docdata"]
statement = []
for section, members, number in (("b2b", "inv", "inum"), ("b2ba", "inv", "inum"), ("cdnr", "nt", "ntnum")):
    for supplier in docdata.get(section) or []:
        for doc in supplier[members]:
            kind = doc.get("typ", "I") if section == "cdnr" else "I"
            heads = [0] * 5
            for item in doc.get("items", []):
                for k, h in enumerate(("txval", "igst", "cgst", "sgst", "cess")):
                    heads[k] += paise(item.get(h, 0))
            statement.append(((supplier["ctin"], kind, norm(doc[number])), heads))
for doc in docdata.get("impg") or []:
    statement.append((("", "B", norm(doc["boenum"])), [paise(doc["txval"]), paise(doc["igst"]), 0, 0, paise(doc["cess"])]))
left = sorted(books.items())
right = sorted(statement)
counts = {"matched": 0, "mismatch": 0, "missing_in_2b": 0, "missing_in_books": 0}
i = j = 0
while i < len(left) or j < len(right):
    if j == len(right) or (i < len(left) and left[i][0] < right[j][0]):
        counts["missing_in_2b"] += 1; i += 1
    elif i == len(left) or right[j][0] < left[i][0]:
        counts["missing_in_books"] += 1; j += 1
    else:
        near = all(abs(a - b) <= 100 for a, b in zip(left[i][1], right[j][1]))
        counts["matched" if near else "mismatch"] += 1; i += 1; j += 1
json.dump(counts, sys.stdout)
'''


def measure(h) -> dict:
    """h: run_bench's Harness. 200,000 documents a side (20,000 with --quick)."""
    count = 20_000 if h.quick else 200_000
    rounds = 3 if h.quick else 5
    work = h.work / "gst"
    work.mkdir()
    prefix = work / "month"
    h.note(["bench/make_gst.py", "--count", count, prefix])
    start = time.perf_counter()
    subprocess.run([sys.executable, str(BENCH / "make_gst.py"), "--count", str(count), str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    generate_s = time.perf_counter() - start
    os.sync()  # the write-back must not share the machine with the first rounds
    books, statement = Path(f"{prefix}-register.csv"), Path(f"{prefix}-2b.json")
    plan = json.loads(Path(f"{prefix}-plan.json").read_text())
    (work / "json_load.py").write_text(JSON_LOAD)
    (work / "sort_join.py").write_text(SORT_JOIN)
    output = work / "findings.json"
    commands = {
        "quillon": [h.quillon, "gst", "reconcile", "--books", books, "--gstr2b", statement, "--format", "json"],
        "json_load": [sys.executable, work / "json_load.py", statement],
        "sort_join": [sys.executable, work / "sort_join.py", books, statement],
    }
    for argv in commands.values():
        h.note(h.show(argv) + " > /dev/null")
    for path in (books, statement):
        with path.open("rb") as f:
            while f.read(1 << 24):
                pass
    runs: dict = {key: [] for key in commands}
    names = list(commands)
    for round_index in range(rounds):
        shift = round_index % len(names)
        for key in names[shift:] + names[:shift]:
            run = timed(h, commands[key])
            if "failed" in run:
                raise RuntimeError(f"{key} failed: {h.show(run['failed'])}")
            runs[key].append(run)
    # The findings, once more outside the timing, for the record.
    with output.open("wb") as f:
        subprocess.run([str(a) for a in commands["quillon"]], stdout=f, check=True)
    found = json.loads(output.read_text())["summary"]["categories"]
    join = subprocess.run([str(a) for a in commands["sort_join"]], capture_output=True, text=True, check=True)

    def summary(measured: list) -> dict:
        return {"wall_s": report.median(r["wall_s"] for r in measured),
                "walls_s": [round(r["wall_s"], 3) for r in measured],
                "peak_rss_kb": max(r["peak_rss_kb"] for r in measured)}

    return {"documents": count, "rounds": rounds, "generate_s": generate_s,
            "bytes": {"register": books.stat().st_size, "gstr2b": statement.stat().st_size},
            "books_documents": plan["books_documents"], "statement_documents": plan["statement_documents"],
            "plan": plan, "found": {name: c["count"] for name, c in found.items()},
            "sort_join_found": json.loads(join.stdout),
            **{key: summary(runs[key]) for key in commands}}


def details(r: dict) -> str:
    rows = []
    for key, what in (("quillon", "`quillon gst reconcile --format json`"),
                      ("json_load", "Python `json.load` of the 2B alone"),
                      ("sort_join", "Python sort-and-join of both files")):
        m = r[key]
        rows.append([what, f"{m['wall_s']:.3f}", ", ".join(f"{w:.3f}" for w in m["walls_s"]),
                     report.mib(m["peak_rss_kb"])])
    found = ", ".join(f"{name} {n:,}" for name, n in r["found"].items() if n)
    join = ", ".join(f"{name} {n:,}" for name, n in r["sort_join_found"].items())
    return (f"### GST reconciliation (bench/gst_bench.py)\n\nA register of {r['books_documents']:,} documents "
            f"({r['bytes']['register'] / 2**20:,.1f} MiB of CSV) against a GSTR-2B of {r['statement_documents']:,} "
            f"({r['bytes']['gstr2b'] / 2**20:,.1f} MiB of JSON), generated by bench/make_gst.py in "
            f"{r['generate_s']:.1f} s. The median wall time of {r['rounds']} rounds, the three taking turns; the "
            "highest peak RSS (GNU time -v).\n\n"
            + report.markdown_table(["run", "median wall s", "each round's wall s", "peak RSS"], rows)
            + f"\n\nquillon found: {found}. The sort-and-join (exact keys only, no suggestions, no other-state "
            f"GSTINs, no amendments): {join}.")
