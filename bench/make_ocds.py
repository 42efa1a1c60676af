#!/usr/bin/env python3
"""Writes a deterministic set of realistic Indian tenders as OCDS 1.1 data and
as quillon's own catalogue layouts, the same tenders in each, for the OCDS
benchmark (bench/ocds_bench.py).

Usage: bench/make_ocds.py [--count 200000] PREFIX
writes
  PREFIX-releases.jsonl  one compiled release per line (about 1.6 KB each)
  PREFIX-package.json    the same releases as one release package, compact, as a portal's API sends it
  PREFIX-flat.csv        the same tenders as a flattened OCDS CSV (one column per JSON path, some amounts in
                         Indian digit grouping and some closing times as the portals print them)
  PREFIX-own.jsonl       the same tenders in quillon's own JSON Lines layout
  PREFIX-own.csv         and in its own CSV layout
The same count always gives the same bytes.

Every release is put together as text from pieces escaped once, not built
as nested dicts for json.dumps: for 200,000 releases (about 310 MiB) the
encoder alone would take some 6 s, on top of building the dicts; the whole
script takes about 15 s."""

from __future__ import annotations

import argparse
import csv
import datetime
import json
import random
import sys
from json.encoder import encode_basestring as quoted

from make_catalogue import FIELDS as OWN_FIELDS

PUBLISHERS = [  # (ocid prefix, the portal's own name, its host)
    ("ocds-f5kvwu", "eProcure", "assamtenders.gov.in"),
    ("ocds-9p2ahr", "CPPP", "eprocure.gov.in"),
    ("ocds-7mqz4c", "GeM", "bidplus.gem.gov.in"),
    ("ocds-3xk8ne", "IREPS", "www.ireps.gov.in"),
]
BUYERS = [  # (department, its short code)
    ("Public Works Department (Roads)", "PWDR"), ("Public Health Engineering Department", "PHED"),
    ("Food, Civil Supplies and Consumer Affairs Department", "FCS"), ("Water Resources Department", "WRD"),
    ("National Health Mission, Assam", "NHM"), ("Assam Power Distribution Company Limited", "APDCL"),
    ("Central Public Works Department (CPWD)", "CPWD"), ("National Highways Authority of India (NHAI)", "NHAI"),
    ("Northeast Frontier Railway", "NFR"), ("Ministry of New and Renewable Energy (MNRE)", "MNRE"),
    ("All India Institute of Medical Sciences (AIIMS)", "AIIMS"), ("Department of School Education", "DSE"),
    ("Airports Authority of India (AAI)", "AAI"), ("Oil and Natural Gas Corporation (ONGC)", "ONGC"),
    ("ग्रामीण विकास विभाग", "RDD"), ("लोक निर्माण विभाग", "LNV"), ("स्वास्थ्य एवं परिवार कल्याण विभाग", "SPKV"),
    ("पंचायती राज विभाग", "PRD"),
]
PLACES = [  # (locality, region)
    ("Guwahati", "Assam"), ("Dibrugarh", "Assam"), ("Jorhat", "Assam"), ("Silchar", "Assam"), ("Tezpur", "Assam"),
    ("Dhemaji", "Assam"), ("New Delhi", "Delhi"), ("Mumbai", "Maharashtra"), ("Jaipur", "Rajasthan"),
    ("Lucknow", "Uttar Pradesh"), ("Patna", "Bihar"), ("Bhubaneswar", "Odisha"), ("Chennai", "Tamil Nadu"),
    ("Bengaluru", "Karnataka"), ("Hyderabad", "Telangana"), ("Kolkata", "West Bengal"), ("Bhopal", "Madhya Pradesh"),
    ("Shillong", "Meghalaya"), ("भोपाल", "मध्य प्रदेश"), ("लखनऊ", "उत्तर प्रदेश"), ("पटना", "बिहार"),
]
# (title's object, mainProcurementCategory, UNSPSC id, its description, unit, the catalogue's category)
GOODS = [
    ("Rooftop Solar PV Systems", "goods", "26111600", "Power generators", "Set", "Solar & Renewable Energy"),
    ("LED Street Lights", "goods", "39111600", "Exterior lighting", "Nos", "Electrical & Lighting"),
    ("HDPE Pipes (PE-100, PN-10)", "goods", "40142000", "Pipe", "Metre", "Water Supply & Sanitation"),
    ("Desktop Computers", "goods", "43211500", "Computers", "Nos", "IT Infrastructure & Security"),
    ("Ambulances (Type B)", "goods", "25101700", "Safety and rescue vehicles", "Nos", "Medical & Hospital Equipment"),
    ("Surgical Consumables", "goods", "42290000", "Surgical products", "Lot", "Medical & Hospital Equipment"),
    ("CCTV Cameras with Video Analytics", "goods", "46171600", "Surveillance equipment", "Nos",
     "IT Infrastructure & Security"),
    ("Transformers (250 kVA)", "goods", "39121000", "Power conditioning equipment", "Nos", "Electrical & Lighting"),
    ("Fortified Rice under NFSA", "goods", "50221100", "Cereal grains", "Quintal", "Food & Civil Supplies"),
    ("School Furniture", "goods", "56121500", "Classroom furniture", "Set", "Education & Training"),
    ("सौर ऊर्जा पंप", "goods", "40151500", "Pumps", "Nos", "Solar & Renewable Energy"),
    ("चिकित्सा उपकरण", "goods", "42180000", "Patient exam and monitoring products", "Lot",
     "Medical & Hospital Equipment"),
    ("Security and Housekeeping Services", "services", "92121500", "Guard services", "Month", "Facility Management"),
    ("Transportation of Rice", "services", "78101800", "Road cargo transport", "Trip", "Transport & Logistics"),
]
WORKS = [
    ("Construction of {n}-Bed Hostel Block", "72111100", "Residential building construction",
     "Civil Works & Buildings"),
    ("Improvement of Road from Km {n}.0 to Km {m}.0 under PMGSY", "72141100", "Highway and road construction",
     "Roads & Highways"),
    ("Construction of RCC Bridge No. {n} over the Burhidihing", "72141000", "Heavy construction services",
     "Railways & Bridges"),
    ("Rural Piped Water Supply Scheme, Phase {n}", "72141200", "Pipeline construction", "Water Supply & Sanitation"),
    ("जल जीवन मिशन: ग्रामीण जलापूर्ति योजना {n}", "72141200", "Pipeline construction", "Water Supply & Sanitation"),
    ("ग्राम पंचायत भवन निर्माण, चरण {n}", "72111000", "Building construction", "Civil Works & Buildings"),
]
ACTIONS = ["Supply of", "Supply, Installation and Commissioning of", "Annual Rate Contract for", "Procurement of",
           "Operation and Maintenance of", "Hiring of"]
FOR = ["Districts", "Schools", "Hospitals", "Police Stations", "Gram Panchayats", "Sub-Divisions"]
COMPANIES = ["Brahmaputra", "Shree Ganesh", "Kamrup", "Laxmi", "Bharat", "Purbanchal", "Sai Krishna", "Annapurna",
             "Hindustan", "Saraighat", "Om Sai", "Maa Kamakhya", "Jai Hind", "Surya"]
COMPANY_KINDS = ["Constructions", "Infra Projects Pvt Ltd", "Enterprises", "Traders", "Engineering Works",
                 "Solar Solutions LLP", "Medical Agencies", "Technologies Pvt Ltd", "& Sons"]
DOCUMENTS = ["tenderNotice", "biddingDocuments", "billOfQuantity"]
METHODS = ["open", "limited", "selective"]
STATUSES = ["active", "active", "active", "complete", "cancelled"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
HOURS = [11, 12, 15, 17, 18]

FLAT_FIELDS = [
    "ocid", "id", "date", "tag", "initiationType", "buyer/id", "buyer/name", "tender/id", "tender/title",
    "tender/description", "tender/status", "tender/value/amount", "tender/value/currency",
    "tender/procurementMethod", "tender/mainProcurementCategory",
    "tender/tenderPeriod/startDate", "tender/tenderPeriod/endDate", "tender/numberOfTenderers",
    "tender/items/0/id", "tender/items/0/description", "tender/items/0/classification/scheme",
    "tender/items/0/classification/id", "tender/items/0/classification/description", "tender/items/0/quantity",
    "tender/items/0/unit/name", "parties/0/address/locality", "parties/0/address/region", "tender/documents/0/url",
]

START_DAY = datetime.date(2026, 9, 1)


def days():
    """Each day from the first tender's opening on: (its ISO date, the portals' dd-Mon-yyyy)."""
    return [((START_DAY + datetime.timedelta(n)).isoformat(),
             "%02d-%s-%d" % ((d := START_DAY + datetime.timedelta(n)).day, MONTHS[d.month - 1], d.year))
            for n in range(200)]


def indian_grouping(rupees: int) -> str:
    """1,00,00,000: the last three digits, then pairs."""
    digits = str(rupees)
    head, tail = digits[:-3], digits[-3:]
    pairs = []
    while len(head) > 2:
        pairs.insert(0, head[-2:])
        head = head[:-2]
    return ",".join(([head] if head else []) + pairs + [tail])


def clock_12(hour: int) -> str:
    return "%02d:00 %s" % ((hour - 1) % 12 + 1, "AM" if hour < 12 else "PM")


class Writer:
    def __init__(self, prefix: str, count: int):
        self.rng = random.Random(20260611)
        self.count = count
        self.days = days()
        self.buyers = [(quoted(name), code, "IN-DEPT-%s" % code, name) for name, code in BUYERS]
        self.places = [(quoted(locality), quoted(region), "%s, %s" % (locality, region), locality, region)
                       for locality, region in PLACES]
        self.goods = [(*g, quoted(g[3]), quoted(g[0])) for g in GOODS]
        self.works = [(*w, quoted(w[2])) for w in WORKS]
        self.companies = [quoted("%s %s" % (c, k)) for c in COMPANIES for k in COMPANY_KINDS]
        open_file = lambda suffix: open(prefix + suffix, "w", encoding="utf-8", newline="", buffering=1 << 20)
        self.releases = open_file("-releases.jsonl")
        self.package = open_file("-package.json")
        self.flat_file = open_file("-flat.csv")
        self.own_jsonl = open_file("-own.jsonl")
        self.own_csv_file = open_file("-own.csv")
        self.flat = csv.writer(self.flat_file, lineterminator="\n")
        self.own_csv = csv.writer(self.own_csv_file, lineterminator="\n")

    def close(self) -> None:
        for f in (self.releases, self.package, self.flat_file, self.own_jsonl, self.own_csv_file):
            f.close()

    def write(self) -> None:
        self.package.write('{"uri":"https://data.example.gov.in/ocds/packages/tenders-2026-%d.json",'
                           '"publisher":{"name":"National Informatics Centre, e-Procurement","scheme":"IN-MCA",'
                           '"uid":"NIC-EPROC"},"publishedDate":"2026-12-01T09:00:00+05:30","version":"1.1",'
                           '"license":"https://data.gov.in/government-open-data-license-india",'
                           '"publicationPolicy":"https://data.example.gov.in/ocds/policy","releases":['
                           % self.count)
        self.flat.writerow(FLAT_FIELDS)
        self.own_csv.writerow(OWN_FIELDS)
        for i in range(self.count):
            release = self.tender(i)
            self.releases.write(release)
            self.releases.write("\n")
            if i:
                self.package.write(",")
            self.package.write(release)
        self.package.write("]}\n")

    def tender(self, i: int) -> str:
        rng = self.rng
        r = rng.random
        ocid_prefix, portal, host = PUBLISHERS[int(r() * len(PUBLISHERS))]
        buyer_q, code, buyer_id, buyer_name = self.buyers[int(r() * len(self.buyers))]
        locality_q, region_q, location, locality, region = self.places[int(r() * len(self.places))]
        tender_id = "2026_%s_%d_1" % (code, 10000 + i)
        ocid = "%s-%s" % (ocid_prefix, tender_id)

        if r() < 0.7:
            thing, category, scheme_id, class_text, unit, own_category, class_q, thing_q = \
                self.goods[int(r() * len(GOODS))]
            title = "%s %s" % (ACTIONS[int(r() * len(ACTIONS))], thing)
            if r() < 0.5:
                title += " for %d %s" % (rng.randint(2, 500), FOR[int(r() * len(FOR))])
            quantity = rng.randint(1, 2000)
        else:
            thing, scheme_id, class_text, own_category, class_q = self.works[int(r() * len(WORKS))]
            n = rng.randint(1, 999)
            title = thing.format(n=n, m=n + rng.randint(3, 40))
            category, unit, quantity = "works", "Lot", 1
            thing, thing_q = title, None  # a work's one item is the work itself
        title_q = quoted(title)
        thing_q = thing_q or title_q
        rupees = rng.randint(5, 50000) * 100000 + (rng.randint(1, 99999) if r() < 0.3 else 0)
        method = METHODS[int(r() * len(METHODS))]
        description = ("%s at %s, %s. Online bids on %s; bid security (EMD) ₹%s." % (
            title, locality, region, host, indian_grouping(rupees // 50)))
        description_q = quoted(description)
        status = STATUSES[int(r() * len(STATUSES))]

        start = int(r() * 120)
        end = start + 7 + int(r() * 38)
        end_hour = HOURS[int(r() * len(HOURS))]
        start_iso, end_iso = self.days[start][0], self.days[end][0]
        published = "%sT10:00:00+05:30" % start_iso
        end_time = "%sT%02d:00:00+05:30" % (end_iso, end_hour)

        tenderers = []
        for _ in range(1 + int(r() * 3)):
            gstin = "18%05dX%04dZ%d" % (int(r() * 99999), int(r() * 9999), int(r() * 9))
            tenderers.append('{"id":"IN-GSTIN-%s","name":%s,"roles":["tenderer"]}'
                             % (gstin, self.companies[int(r() * len(self.companies))]))
        documents = []
        first_url = ""
        for d in range(1 + int(r() * 3)):
            url = "https://%s/docs/%s/%d.pdf" % (host, tender_id, d + 1)
            first_url = first_url or url
            documents.append('{"id":"%d","documentType":"%s","url":"%s","datePublished":"%sT10:%02d:00+05:30"}'
                             % (d + 1, DOCUMENTS[d], url, self.days[start + d][0], d * 5))
        release = (
            '{"ocid":"%s","id":"%s-01","date":"%s","tag":["compiled"],"initiationType":"tender",'
            '"parties":[{"id":"%s","name":%s,"roles":["buyer"],"address":{"locality":%s,"region":%s,'
            '"countryName":"India"}},%s],"buyer":{"id":"%s","name":%s},'
            '"tender":{"id":"%s","title":%s,"description":%s,"status":"%s",'
            '"value":{"amount":%d.00,"currency":"INR"},"procurementMethod":"%s",'
            '"mainProcurementCategory":"%s","tenderPeriod":{"startDate":"%s","endDate":"%s"},'
            '"items":[{"id":"1","description":%s,"classification":{"scheme":"UNSPSC","id":"%s","description":%s},'
            '"quantity":%d,"unit":{"name":"%s"}}],"numberOfTenderers":%d,"documents":[%s]}}'
            % (ocid, tender_id, published, buyer_id, buyer_q, locality_q, region_q, ",".join(tenderers),
               buyer_id, buyer_q, tender_id, title_q, description_q, status, rupees, method, category, published,
               end_time, thing_q, scheme_id, class_q, quantity, unit, len(tenderers), ",".join(documents)))

        # The flattened CSV: amounts in Indian grouping and closing times in the
        # portals' own text for some rows, as real exports have them.
        amount = indian_grouping(rupees) if r() < 0.4 else "%d" % rupees
        if r() < 0.4:
            end_text = "%s %s" % (self.days[end][1], clock_12(end_hour))
        else:
            end_text = end_time
        self.flat.writerow([ocid, tender_id + "-01", published, "compiled", "tender", buyer_id, buyer_name,
                            tender_id, title, description, status, amount, "INR", method,
                            category, published, end_text, len(tenderers), "1", thing, "UNSPSC",
                            scheme_id, class_text, quantity, unit, locality, region, first_url])

        own = {"tender_id": tender_id, "title": title, "ministry_dept": buyer_name,
               "estimated_value_inr": float(rupees), "emd_amount_inr": round(rupees * 0.02, 2),
               "bid_end_date": "%s %02d:00 IST" % (end_iso, end_hour), "category": own_category,
               "location": location, "portal": portal, "verified_hash": "%020x" % rng.getrandbits(80)}
        self.own_jsonl.write(json.dumps(own, ensure_ascii=False, separators=(",", ":")))
        self.own_jsonl.write("\n")
        self.own_csv.writerow([own[f] for f in OWN_FIELDS])
        return release


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=200_000)
    parser.add_argument("prefix")
    args = parser.parse_args()
    writer = Writer(args.prefix, args.count)
    try:
        writer.write()
    finally:
        writer.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
