#pragma once
// The OCDS catalogue reader: tenders from the Open Contracting Data
// Standard's JSON (1.1), and the reader of JSON catalogue files that tells
// OCDS from the program's own JSON Lines layout.
//
// What it reads, value by value: a release package ({"publisher":...,
// "releases":[...]}) or a record package ({"records":[...]}), a release, a
// record (its "compiledRelease" as it stands, else each of its "releases"),
// an array of releases or records, as one document, as JSON Lines or as
// JSON texts one after another. A package is read piece by piece: its head
// up to the array, each element of the array, then its tail, so that no read
// needs more than one release in memory. Every byte is checked as strictly
// as json_text::read checks it (json_skim.hpp); members that a tender does
// not need are stepped over, not decoded.
//
// Each release with a "tender" is one tender, given with the Release that
// lets the load merge the releases of one process (record_reader.hpp); the
// mapping of members to fields is the README's table (catalogue section),
// and ReaderOptions.fields maps a field from a slash path within the release
// instead ("tender/items/0/description"). A release without "tender" is left
// out and counted; one without "ocid" is a fault. JSON that is not valid
// ends the file's reading, since where the next release starts is then
// unknown.
#include <memory>

#include "engine/catalogue/record_reader.hpp"

namespace quillon {

// The reader of a .json, .jsonl or .ndjson catalogue file from its start: it
// looks at the file's first value (waiting for more bytes until it can
// tell) and hands the file to the OCDS reader when that value is an object
// with "releases", "records" or "ocid" (and neither "tender_id" nor
// "property_id"), or an array whose first element is one; any other file
// goes to the JSON Lines reader (jsonl.hpp) untouched. For a `document`
// (.json), a first object over several lines that names neither layout's
// members is a fault of the file at once, rather than one fault a line.
[[nodiscard]] std::unique_ptr<RecordReader> make_json_reader(const ReaderOptions& options = {}, bool document = false);

// The OCDS reader alone, for a file known to hold OCDS. `parallel`: the
// file is a run of releases or records that start on lines of their own
// (JSON Lines), so that parts of it may be read from their first line
// break on (RecordReader::Starts::after_most_line_breaks).
[[nodiscard]] std::unique_ptr<RecordReader> make_ocds_reader(const ReaderOptions& options = {}, bool parallel = false);

}  // namespace quillon
