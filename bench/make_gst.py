"""Writes a purchase register (CSV) and the GSTR-2B statement (the portal's
JSON) of one buyer for one month, for the GST reconciliation benchmark
(bench/gst_bench.py): PREFIX-register.csv and PREFIX-2b.json, and
PREFIX-plan.json with how many documents of each kind were written.

The same seed gives the same bytes. Suppliers hold real-looking GSTINs (a
state code, a PAN of a company, firm or person, the check character the
portal computes) and a numbering scheme of their own; one in fifty also
holds a registration in a second state. Most documents stand on both sides
alike; a few percent of each kind that a reconciliation must find are mixed
in: amounts that differ, numbers written another way (the same after
normalising, and a few that only look alike), the other state's GSTIN in the
books, a side's document missing from the other, a register row entered
twice, credit not available, reverse charge, amendments, credit and debit
notes, bills of entry and a supplier's GSTIN with a wrong check character.

    python3 bench/make_gst.py --count 200000 /tmp/gst/month"""

from __future__ import annotations

import argparse
import datetime
import json
import random
from pathlib import Path

BASE36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
STATES = [f"{s:02d}" for s in range(1, 38)]
BUYER_STATE = "27"
NAMES = ("Bharat", "Shree", "Ganesh", "Sai", "Lakshmi", "Kaveri", "Sahyadri", "Narmada", "Om", "Jai", "Deccan",
         "Vardhman", "Mahalaxmi", "Surya", "Annapurna", "Balaji")
TRADES = ("Traders", "Enterprises", "Industries", "Agencies", "Steel", "Polymers", "Pharma", "Textiles",
          "Logistics", "Electricals", "Hardware", "Foods")
RATES = (5, 12, 18, 18, 18, 28)
# The share of documents of each kind, in thousandths; the rest match exactly.
KINDS = (("mismatch", 25), ("respelt", 30), ("suggested", 15), ("other_gstin", 15), ("missing_in_2b", 25),
         ("missing_in_books", 25), ("duplicate_in_books", 10), ("itc_unavailable", 15), ("reverse_charge", 15),
         ("amendment", 10), ("credit_note", 30), ("debit_note", 10), ("bill_of_entry", 10))
# A financial year's own part, the way each scheme writes it.
SCHEMES = ("{p}/{fy}/{n:04d}", "{p}-{n:05d}", "{fy2}/{n}", "{p}{n}", "{p}/{fy4}/{n:03d}", "{n}")


def check_character(first_fourteen: str) -> str:
    total = 0
    for i, c in enumerate(first_fourteen):
        product = BASE36.index(c) * (1 if i % 2 == 0 else 2)
        total += product // 36 + product % 36
    return BASE36[(36 - total % 36) % 36]


def gstin(state: str, pan: str, entity: str = "1") -> str:
    first = state + pan + entity + "Z"
    return first + check_character(first)


def pan(rng: random.Random) -> str:
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return ("".join(rng.choice(letters) for _ in range(3)) + rng.choice("CPFHAT") + rng.choice(letters)
            + f"{rng.randrange(10000):04d}" + rng.choice(letters))


def rupees(paise: int) -> str:
    return f"{paise // 100}.{paise % 100:02d}"


def indian(paise: int) -> str:
    """Rupees grouped the Indian way, as accounting software writes them: 1,23,456.78."""
    whole = str(paise // 100)
    head, tail = whole[:-3], whole[-3:]
    groups = []
    while len(head) > 2:
        groups.insert(0, head[-2:])
        head = head[:-2]
    if head:
        groups.insert(0, head)
    return ",".join(groups + [tail]) + f".{paise % 100:02d}"


def json_amount(paise: int):
    # The portal writes whole rupees as integers and the rest with their decimals.
    return paise // 100 if paise % 100 == 0 else float(rupees(paise))


class Supplier:
    def __init__(self, rng: random.Random, index: int):
        self.pan = pan(rng)
        self.state = rng.choice(STATES)
        self.gstin = gstin(self.state, self.pan)
        other = rng.choice([s for s in STATES if s != self.state])
        self.other_gstin = gstin(other, self.pan, "2") if index % 50 == 0 else None
        self.name = f"{rng.choice(NAMES)} {rng.choice(TRADES)} {'Pvt Ltd' if self.pan[3] == 'C' else ''}".strip()
        self.scheme = SCHEMES[index % len(SCHEMES)]
        self.prefix = rng.choice(("INV", "SI", "TI", "GST", "BL", "S"))
        self.next = rng.randrange(1, 500)

    def number(self) -> tuple[str, int]:
        n = self.next
        self.next += 1
        return self.scheme.format(p=self.prefix, fy="2024-25", fy2="24-25", fy4="2024-2025", n=n), n


def respelt(number: str) -> str:
    """The same document number as another clerk types it: another separator, the zeros dropped, lower case."""
    out = number.replace("/", "-").lower()
    parts = out.split("-")
    return "-".join(p.lstrip("0") or "0" if p.isdigit() else p for p in parts)


def looks_alike(number: str) -> str:
    """A number that is not the same after normalising but that a clerk's slip gives: a letter added at the end."""
    return number + "A"


def make(count: int, prefix: Path, seed: int) -> dict:
    rng = random.Random(seed)
    suppliers = [Supplier(rng, k) for k in range(max(1, count // 40))]
    two_states = [s for s in suppliers if s.other_gstin]
    kinds = [kind for kind, share in KINDS for _ in range(share)]
    kinds += ["matched"] * (1000 - len(kinds))
    plan = {kind: 0 for kind in ["matched"] + [k for k, _ in KINDS]}
    start = datetime.date(2024, 4, 1)
    # statement side: section -> ctin -> list of documents
    sections: dict = {"b2b": {}, "b2ba": {}, "cdnr": {}}
    impg: list = []
    rows: list = []
    later: list = []  # the rows entered a second time, at the end of the register
    books = statement = 0
    # Until each side holds the count: a duplicate adds to the register, an
    # amendment's original and the faulty supplier's invoice to the 2B.
    while min(books + len(later), statement + plan["amendment"] + 1) < count:
        kind = kinds[rng.randrange(1000)]
        # Each side holds one document per turn but for the two missing kinds,
        # which take turns so that both sides end with the same count.
        if kind == "missing_in_books" and statement > books:
            kind = "missing_in_2b"
        elif kind == "missing_in_2b" and books > statement:
            kind = "missing_in_books"
        plan[kind] += 1
        supplier = (rng.choice(two_states) if kind == "other_gstin" else suppliers[rng.randrange(len(suppliers))])
        number, n = supplier.number()
        day = start + datetime.timedelta(days=rng.randrange(30))
        rate = rng.choice(RATES)
        taxable = rng.randrange(50_000, 50_000_000)  # paise: 500 to 5 lakh rupees
        tax = taxable * rate // 100
        inter = supplier.state != BUYER_STATE
        heads = {"igst": tax if inter else 0, "cgst": 0 if inter else tax // 2, "sgst": 0 if inter else tax - tax // 2,
                 "cess": 0}
        book = {"gstin": supplier.gstin, "number": number, "date": day, "type": "Invoice", "taxable": taxable,
                **heads, "rev": "N", "name": supplier.name}
        doc = {"number": number, "date": day, "taxable": taxable, **heads, "rev": "N", "itc": "Y", "rsn": "",
               "rate": rate}
        section = "b2b"
        ctin = supplier.gstin
        if kind == "mismatch":
            head = "igst" if inter else "cgst"
            doc[head] += rng.randrange(200, 50_000)
        elif kind == "respelt":
            book["number"] = respelt(number)
        elif kind == "suggested":
            doc["number"] = looks_alike(number)
            doc["date"] = day + datetime.timedelta(days=rng.randrange(-3, 4))
        elif kind == "other_gstin":
            book["gstin"] = supplier.other_gstin
        elif kind == "itc_unavailable":
            doc["itc"], doc["rsn"] = "N", rng.choice(("P", "C"))
        elif kind == "reverse_charge":
            doc["rev"] = book["rev"] = "Y"
        elif kind == "amendment":
            section = "b2ba"
            original, _ = supplier.number()
            doc["original"] = original
            amended = dict(doc, number=original, taxable=doc["taxable"] + 10_000)
            sections["b2b"].setdefault(ctin, []).append(amended)
        elif kind in ("credit_note", "debit_note"):
            section = "cdnr"
            doc["note"] = "C" if kind == "credit_note" else "D"
            number = doc["number"] = book["number"] = f"{'CN' if kind == 'credit_note' else 'DN'}/{n:05d}"
            book["type"] = "Credit Note" if kind == "credit_note" else "Debit Note"
        elif kind == "bill_of_entry":
            number = doc["number"] = book["number"] = f"{rng.randrange(1_000_000, 9_999_999)}"
            book.update(gstin="", type="Bill of Entry", igst=tax, cgst=0, sgst=0, name="Customs")
            doc.update(igst=tax, cgst=0, sgst=0)
        if kind != "missing_in_books":
            lines = 2 if rng.randrange(10) < 3 else 1
            first = book["taxable"] // lines if lines == 2 else book["taxable"]
            if lines == 2:
                part = {h: book[h] // 2 for h in ("igst", "cgst", "sgst", "cess")}
                rows.append(dict(book, taxable=first, **part))
                rows.append(dict(book, taxable=book["taxable"] - first,
                                 **{h: book[h] - part[h] for h in part}))
            else:
                rows.append(book)
            books += 1
            if kind == "duplicate_in_books":
                later.append(dict(book, date=day + datetime.timedelta(days=1)))
        if kind != "missing_in_2b":
            statement += 1
            if kind == "bill_of_entry":
                impg.append(doc)
            else:
                sections[section].setdefault(ctin, []).append(doc)
    # A supplier whose GSTIN the portal holds with a wrong check character.
    bad = suppliers[0].gstin[:14] + ("0" if suppliers[0].gstin[14] != "0" else "1")
    sections["b2b"][bad] = [{"number": "X/1", "date": start, "taxable": 100_000, "igst": 18_000, "cgst": 0,
                             "sgst": 0, "cess": 0, "rev": "N", "itc": "Y", "rsn": "", "rate": 18}]
    plan["invalid_gstin"] = 1
    rows += later
    plan["books_documents"] = books + len(later)
    plan["statement_documents"] = statement + 1 + plan["amendment"]
    names = {s.gstin: s.name for s in suppliers}
    write_register(Path(f"{prefix}-register.csv"), rows)
    write_statement(Path(f"{prefix}-2b.json"), sections, impg, names)
    Path(f"{prefix}-plan.json").write_text(json.dumps(plan, indent=1) + "\n")
    return plan


def write_register(path: Path, rows: list) -> None:
    with path.open("w", encoding="utf-8", newline="") as f:
        f.write("GSTIN of Supplier,Supplier Name,Invoice No,Invoice Date,Document Type,Taxable Value,"
                "Integrated Tax,Central Tax,State/UT Tax,Cess,Reverse Charge\n")
        for r in rows:
            f.write(f"{r['gstin']},{r['name']},{r['number']},{r['date'].strftime('%d/%m/%Y')},{r['type']},"
                    f"\"{indian(r['taxable'])}\",{rupees(r['igst'])},{rupees(r['cgst'])},{rupees(r['sgst'])},"
                    f"{rupees(r['cess'])},{r['rev']}\n")


def statement_document(doc: dict, number_key: str) -> dict:
    value = doc["taxable"] + doc["igst"] + doc["cgst"] + doc["sgst"] + doc["cess"]
    out = {number_key: doc["number"], "dt": doc["date"].strftime("%d-%m-%Y"), "val": json_amount(value),
           "pos": BUYER_STATE, "rev": doc["rev"], "itcavl": doc["itc"], "rsn": doc["rsn"], "diffprcnt": 1,
           "srctyp": "", "irn": "", "irngendate": ""}
    if "note" in doc:
        out["typ"], out["suptyp"] = doc["note"], "R"
    else:
        out["typ"] = "R"
    if "original" in doc:
        out["oinum"], out["oidt"] = doc["original"], out["dt"]
    out["items"] = [{"num": 1, "rt": doc["rate"], "txval": json_amount(doc["taxable"]),
                     **{h: json_amount(doc[h]) for h in ("igst", "cgst", "sgst", "cess")}}]
    return out


def write_statement(path: Path, sections: dict, impg: list, names: dict) -> None:
    docdata: dict = {}
    for section, list_name, number_key in (("b2b", "inv", "inum"), ("b2ba", "inv", "inum"), ("cdnr", "nt", "ntnum")):
        docdata[section] = [{"ctin": ctin, "trdnm": names.get(ctin, "Unknown"), "supfildt": "11-05-2024",
                             "supprd": "042024", list_name: [statement_document(d, number_key) for d in docs]}
                            for ctin, docs in sections[section].items()]
    docdata["impg"] = [{"refdt": "15-05-2024", "recdt": d["date"].strftime("%d-%m-%Y"), "portcode": "INNSA1",
                        "boenum": d["number"], "boedt": d["date"].strftime("%d-%m-%Y"), "isamd": "N",
                        "txval": json_amount(d["taxable"]), "igst": json_amount(d["igst"]), "cess": 0}
                       for d in impg]
    statement = {"chksum": "0" * 64, "data": {"gstin": gstin(BUYER_STATE, "AAPFU0939F"), "rtnprd": "042024",
                                              "version": "GSTN-2B-1.0", "gendt": "14-05-2024",
                                              "itcsumm": {}, "cpsumm": {}, "docdata": docdata}}
    with path.open("w", encoding="utf-8") as f:
        json.dump(statement, f, separators=(",", ":"))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=200_000, help="documents on each side (about)")
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("prefix", type=Path)
    args = parser.parse_args()
    print(json.dumps(make(args.count, args.prefix, args.seed)))


if __name__ == "__main__":
    main()
