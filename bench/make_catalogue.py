#!/usr/bin/env python3
"""Writes a deterministic catalogue of realistic tenders (Indian procurement
vocabulary, some Devanagari and Greek text) in both file formats, the same
records in each, for the scale benchmark.

Usage: bench/make_catalogue.py COUNT PREFIX
writes PREFIX.jsonl and PREFIX.csv; the same COUNT always gives the same bytes."""

from __future__ import annotations

import csv
import json
import random
import sys

FIELDS = ["tender_id", "title", "ministry_dept", "estimated_value_inr", "emd_amount_inr", "bid_end_date",
          "category", "location", "portal", "verified_hash"]

ITEMS = [
    "Rooftop Solar PV Systems", "LED Street Lights", "HDPE Pipes", "Desktop Computers", "Ambulances (Type B)",
    "Surgical Consumables", "CCTV Cameras with Video Analytics", "Ductile Iron Pipes", "Transformers (250 kVA)",
    "School Furniture", "Diesel Generator Sets", "Water Treatment Chemicals", "Laboratory Equipment",
    "Thermal Imaging Cameras", "Seamless Casing Pipes", "Electric Buses", "Fire Tenders", "Biometric Devices",
    "सौर ऊर्जा पंप", "एलईडी स्ट्रीट लाइट", "कंप्यूटर एवं प्रिंटर", "चिकित्सा उपकरण",
    "ΣΥΣΤΗΜΑ ΥΔΡΕΥΣΗΣ", "Φωτοβολταϊκά Πάνελ",
]
ACTIONS = [
    "Supply of", "Supply, Installation and Commissioning of", "Annual Rate Contract for", "Procurement of",
    "Operation and Maintenance of", "Hiring of", "Design, Supply and Installation of",
]
WORKS = [
    "Construction of {n}-Bed Hostel Block", "Four-Laning of NH-{n} on EPC Mode", "Construction of Major Bridge No. {n}",
    "Maintenance Dredging of National Waterway-{n}", "Rural Piped Water Supply Scheme, Phase {n}",
    "जल जीवन मिशन: ग्रामीण जलापूर्ति योजना {n}", "ग्राम पंचायत भवन निर्माण, चरण {n}",
]
MINISTRIES = [
    "Ministry of New and Renewable Energy (MNRE)", "Ministry of Home Affairs (MHA)",
    "All India Institute of Medical Sciences (AIIMS)", "National Highways Authority of India (NHAI)",
    "Central Public Works Department (CPWD)", "Ministry of Railways", "Oil and Natural Gas Corporation (ONGC)",
    "Ministry of Electronics and Information Technology (MeitY)", "National Health Mission",
    "Defence Research and Development Organisation (DRDO)", "Airports Authority of India (AAI)",
    "Public Health Engineering Department", "Department of School Education", "NTPC Limited",
    "कृषि एवं किसान कल्याण विभाग", "स्वास्थ्य एवं परिवार कल्याण विभाग", "पंचायती राज विभाग",
]
CATEGORIES = [
    "Solar & Renewable Energy", "IT Infrastructure & Security", "Medical & Hospital Equipment", "Roads & Highways",
    "Civil Works & Buildings", "Railways & Bridges", "Water Supply & Sanitation", "Electrical & Lighting",
    "Oil & Gas", "Defence & Security", "Transport & Logistics", "Ports & Waterways", "Education & Training",
]
PLACES = [
    "New Delhi", "Mumbai, Maharashtra", "Jaipur, Rajasthan", "Lucknow, Uttar Pradesh", "Patna, Bihar",
    "Bhubaneswar, Odisha", "Guwahati, Assam", "Chennai, Tamil Nadu", "Bengaluru, Karnataka", "Hyderabad, Telangana",
    "Kolkata, West Bengal", "Ahmedabad, Gujarat", "Bhopal, Madhya Pradesh", "Raipur, Chhattisgarh",
    "Dehradun, Uttarakhand", "Thiruvananthapuram, Kerala", "Shimla, Himachal Pradesh", "Ranchi, Jharkhand",
    "भोपाल, मध्य प्रदेश", "लखनऊ, उत्तर प्रदेश", "जोधपुर, राजस्थान", "पटना, बिहार", "Rajasthan / National",
]
PORTALS = ["GeM", "CPPP", "IREPS", "eProcure"]


def tenders(count: int):
    rng = random.Random(2026)
    for i in range(count):
        portal = rng.choice(PORTALS)
        if rng.random() < 0.7:
            title = "%s %s" % (rng.choice(ACTIONS), rng.choice(ITEMS))
            if rng.random() < 0.5:
                title += " for %d %s" % (rng.randint(2, 500), rng.choice(["Districts", "Schools", "Hospitals",
                                                                         "Police Stations", "Gram Panchayats"]))
        else:
            title = rng.choice(WORKS).format(n=rng.randint(1, 999))
        value = rng.randint(5, 50000) * 100000.0
        yield {
            "tender_id": "%s/2026/%s/%07d" % (portal.upper(), rng.choice(["B", "IT", "MED", "CW", "EL"]), i),
            "title": title,
            "ministry_dept": rng.choice(MINISTRIES),
            "estimated_value_inr": value,
            "emd_amount_inr": round(value * 0.02, 2),
            "bid_end_date": "2026-%02d-%02d %02d:00 IST" % (rng.randint(11, 12), rng.randint(1, 28),
                                                             rng.choice([11, 14, 15, 17])),
            "category": rng.choice(CATEGORIES),
            "location": rng.choice(PLACES),
            "portal": portal,
            "verified_hash": "%020x" % rng.getrandbits(80),
        }


def main() -> int:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    count, prefix = int(sys.argv[1]), sys.argv[2]
    with open(prefix + ".jsonl", "w", encoding="utf-8", newline="\n") as jl, \
            open(prefix + ".csv", "w", encoding="utf-8", newline="") as cf:
        writer = csv.writer(cf, lineterminator="\n")
        writer.writerow(FIELDS)
        for record in tenders(count):
            jl.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n")
            writer.writerow([record[f] for f in FIELDS])
    return 0


if __name__ == "__main__":
    sys.exit(main())
