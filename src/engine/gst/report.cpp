/*
 * Writes a finished reconciliation out in three forms: text to read, JSON held to a size, and CSV
 * with one row for each finding. Each form walks the findings in the order they are held and
 * fetches their documents through books_of and statement_of, where a null means that the finding
 * has none on that side. The reconciliation is read and not changed, and its totals are printed as
 * they stand. The JSON form leaves out the findings that do not fit and counts them; the other two
 * write them all.
 */
#include "engine/gst/report.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "text/json_write.hpp"

namespace quillon::gst {
namespace {

// The pointer leads into r, so it holds as long as r's documents stay where they are.
const Document* books_of(const Reconciliation& r, const Finding& f) {
    return f.books == kNone ? nullptr : &r.books[f.books];
}
const Document* statement_of(const Reconciliation& r, const Finding& f) {
    return f.statement == kNone ? nullptr : &r.statement.documents[f.statement];
}

std::string joined(const std::vector<std::string>& reasons) {
    std::string out;
    for (const std::string& reason : reasons) out += (out.empty() ? "" : "; ") + reason;
    return out;
}

// The keys stand in alphabetical order. Texts go through append_string for their quotes and
// escapes, while the amounts go in bare, so rupees_text must give a valid JSON number, without
// grouping commas or a currency sign.
void append_document(std::string& out, const Document& d) {
    out += "{\"cess\":" + rupees_text(d.amounts[cess]) + ",\"cgst\":" + rupees_text(d.amounts[cgst]) + ",\"date\":";
    json_text::append_string(out, day_text(d.day));
    out += ",\"gstin\":";
    json_text::append_string(out, d.gstin);
    out += ",\"igst\":" + rupees_text(d.amounts[igst]) + ",\"itc_available\":";
    json_text::append_string(out, d.itc_available);
    out += ",\"itc_reason\":";
    json_text::append_string(out, d.itc_reason);
    out += ",\"name\":";
    json_text::append_string(out, d.name);
    out += ",\"normalised\":";
    json_text::append_string(out, d.normalised);
    out += ",\"number\":";
    json_text::append_string(out, d.number);
    out += ",\"original_number\":";
    json_text::append_string(out, d.original_number);
    out += ",\"place\":";
    json_text::append_string(out, d.place);
    out += fmt::format(",\"reverse_charge\":{},\"section\":", d.reverse_charge);
    json_text::append_string(out, d.section);
    out += ",\"sgst\":" + rupees_text(d.amounts[sgst]) + ",\"taxable\":" + rupees_text(d.amounts[taxable]) + ",\"type\":";
    json_text::append_string(out, type_name(d.type));
    out += ",\"where\":";
    json_text::append_string(out, d.where);
    out += "}";
}

// An absent side is written as null, and `differences` then stays an empty object. With both sides
// it holds each head whose difference is not 0, even one within the tolerance.
void append_finding(std::string& out, const Reconciliation& r, const Finding& f) {
    out += "{\"books\":";
    if (const Document* d = books_of(r, f)) append_document(out, *d);
    else out += "null";
    out += ",\"category\":";
    json_text::append_string(out, category_name(f.category));
    out += ",\"differences\":{";
    bool both = f.books != kNone && f.statement != kNone;
    // Heads without a difference are skipped, so the index of a head cannot tell whether a comma
    // is due.
    bool first = true;
    for (std::size_t head = 0; both && head < kHeads; ++head) {
        if (f.difference[head] == 0) continue;
        out += fmt::format("{}\"{}\":{}", first ? "" : ",", head_name(head), rupees_text(f.difference[head]));
        first = false;
    }
    out += "},\"gstr2b\":";
    if (const Document* d = statement_of(r, f)) append_document(out, *d);
    else out += "null";
    out += ",\"match\":";
    json_text::append_string(out, f.match);
    out += ",\"reasons\":[";
    for (std::size_t k = 0; k < f.reasons.size(); ++k) {
        if (k != 0) out.push_back(',');
        json_text::append_string(out, f.reasons[k]);
    }
    out += "]}";
}

// The length JSON text has once it is put into a JSON string itself, where each quote and
// backslash takes one more backslash: {"a":1} has 7 bytes and counts as 9.
std::size_t escaped_size(std::string_view text) {
    return text.size() + static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
               return c == '"' || c == '\\';
           }));
}

// Quotes a field that holds a comma, a quote or a line break, and doubles the quotes inside it: 5"
// pipe, black becomes "5"" pipe, black". Other fields go out unchanged.
void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

// The table shows categories with a count of 0 too. Exact matches on the GSTIN appear there alone,
// as they have no finding to list.
std::string text_report(const Reconciliation& r, const Sources& sources) {
    std::string out = fmt::format("GST reconciliation: {} ({} documents) against the GSTR-2B {} ({} documents",
                                  sources.books, r.books.size(), sources.gstr2b, r.statement.documents.size());
    if (!r.statement.gstin.empty()) out += fmt::format(", GSTIN {}, period {}", r.statement.gstin, r.statement.period);
    out += fmt::format(")\nTolerance Rs {} a head, dates within {} days\n\n", rupees_text(r.settings.tolerance),
                       r.settings.date_window);
    out += fmt::format("{:<20} {:>10} {:>18}\n", "category", "documents", "tax (Rs)");
    for (std::size_t c = 0; c < kCategories; ++c) {
        out += fmt::format("{:<20} {:>10} {:>18}\n", category_name(static_cast<Category>(c)), r.totals[c].count,
                           rupees_text(r.totals[c].tax));
    }
    out += fmt::format("\nCredit at risk: Rs {} at {} suppliers, largest first\n", rupees_text(r.at_risk_total),
                       r.at_risk.size());
    for (const SupplierRisk& supplier : r.at_risk) {
        out += fmt::format("  {:<15} {:>18} in {} documents{}{}\n", supplier.gstin, rupees_text(supplier.tax),
                           supplier.documents, supplier.name.empty() ? "" : "  ", supplier.name);
    }
    out += fmt::format("\nFindings ({})\n", r.findings.size());
    for (const Finding& f : r.findings) {
        out += fmt::format("[{}{}{}]", category_name(f.category), f.match.empty() ? "" : " ", f.match);
        // At most two turns, the register's document first. Nulls are skipped before the label is
        // chosen, so comparing with books_of is enough to tell the sides apart.
        for (const Document* d : {books_of(r, f), statement_of(r, f)}) {
            if (d == nullptr) continue;
            out += fmt::format(" {} {} {} {} {} taxable {} tax {} ({})", d == books_of(r, f) ? "register" : "2B",
                               d->gstin.empty() ? "-" : d->gstin, type_name(d->type), d->number, day_text(d->day),
                               rupees_text(d->amounts[taxable]), rupees_text(tax_of(d->amounts)), d->where);
        }
        if (!f.reasons.empty()) out += ": " + joined(f.reasons);
        out.push_back('\n');
    }
    return out;
}

// most_bytes holds back findings and nothing else: the head and the summary are written whole
// whatever it is, so a small limit gives a complete JSON object with an empty list of findings.
// Sizes are measured with escaped_size, not as plain bytes.
std::string json_report(const Reconciliation& r, const Sources& sources, std::size_t most_bytes) {
    std::string out = "{\"books\":{\"documents\":" + std::to_string(r.books.size()) + ",\"file\":";
    json_text::append_string(out, sources.books);
    out += "},\"gstr2b\":{\"documents\":" + std::to_string(r.statement.documents.size()) + ",\"file\":";
    json_text::append_string(out, sources.gstr2b);
    out += ",\"generated\":";
    json_text::append_string(out, r.statement.generated);
    out += ",\"gstin\":";
    json_text::append_string(out, r.statement.gstin);
    out += ",\"period\":";
    json_text::append_string(out, r.statement.period);
    out += fmt::format("}},\"settings\":{{\"date_window_days\":{},\"tolerance\":{}}},\"summary\":{{\"categories\":{{",
                       r.settings.date_window, rupees_text(r.settings.tolerance));
    for (std::size_t c = 0; c < kCategories; ++c) {
        out += fmt::format("{}\"{}\":{{\"count\":{},\"tax\":{}}}", c == 0 ? "" : ",",
                           category_name(static_cast<Category>(c)), r.totals[c].count, rupees_text(r.totals[c].tax));
    }
    out += "},\"credit_at_risk\":[";
    for (std::size_t k = 0; k < r.at_risk.size(); ++k) {
        const SupplierRisk& supplier = r.at_risk[k];
        out += k == 0 ? "{" : ",{";
        out += "\"documents\":" + std::to_string(supplier.documents) + ",\"gstin\":";
        json_text::append_string(out, supplier.gstin);
        out += ",\"name\":";
        json_text::append_string(out, supplier.name);
        out += ",\"tax\":" + rupees_text(supplier.tax) + "}";
    }
    // The summary closes here. The findings come after it, so that their list can end early with
    // the rest complete.
    out += "],\"credit_at_risk_total\":" + rupees_text(r.at_risk_total) + "},\"findings\":[";
    // What the closing members take at most, escaped.
    constexpr std::size_t kClosing = 64;
    // Room for the end is set aside before the first finding. The closing text has 23 characters
    // besides its number, 2 more for its escaped quotes and at most 20 digits: 45, within
    // kClosing.
    std::size_t size = escaped_size(out) + 2 + kClosing;
    std::size_t written = 0;
    std::string one;
    for (const Finding& f : r.findings) {
        one.clear();
        append_finding(one, r, f);
        const std::size_t more = escaped_size(one) + 1;
        // Stops at the first finding that does not fit and tries no shorter one after it, so the
        // list is an unbroken beginning and findings_left_out counts its tail. With 900 counted
        // and a limit of 1000, a finding of 100 with its comma still goes in and one of 101 ends
        // the list.
        if (size + more > most_bytes) break;
        size += more;
        if (written != 0) out.push_back(',');
        out += one;
        ++written;
    }
    out += fmt::format("],\"findings_left_out\":{}}}", r.findings.size() - written);
    return out;
}

std::string csv_report(const Reconciliation& r) {
    std::string out = "category,match,reasons";
    for (const std::string_view side : {"books", "gstr2b"}) {
        // The rows below must keep to these columns. The amounts are written there by head number,
        // so their five names have to follow the order of the heads, and a new name needs a cell
        // in both branches of the row loop.
        for (const std::string_view field : {"gstin", "name", "type", "number", "date", "taxable", "igst", "cgst", "sgst",
                                             "cess", "where"}) {
            out += fmt::format(",{}_{}", side, field);
        }
    }
    for (std::size_t head = 0; head < kHeads; ++head) out += fmt::format(",difference_{}", head_name(head));
    out += "\r\n";
    for (const Finding& f : r.findings) {
        // The category and the match are fixed words without commas and need no quoting; the
        // reasons can hold commas and do.
        out += category_name(f.category);
        out.push_back(',');
        out += f.match;
        out.push_back(',');
        append_csv_field(out, joined(f.reasons));
        for (const Document* d : {books_of(r, f), statement_of(r, f)}) {
            if (d == nullptr) {
                // One comma for each of the side's eleven columns, so that the cells after it stay
                // under their headers.
                out += ",,,,,,,,,,,";
                continue;
            }
            for (const std::string_view text : {std::string_view(d->gstin), std::string_view(d->name), type_name(d->type),
                                                std::string_view(d->number)}) {
                out.push_back(',');
                append_csv_field(out, text);
            }
            out.push_back(',');
            out += day_text(d->day);
            for (std::size_t head = 0; head < kHeads; ++head) {
                out.push_back(',');
                out += rupees_text(d->amounts[head]);
            }
            out.push_back(',');
            append_csv_field(out, d->where);
        }
        // Without both sides the difference cells are left empty, which keeps them apart from a
        // difference of zero, written as an amount.
        const bool both = f.books != kNone && f.statement != kNone;
        for (std::size_t head = 0; head < kHeads; ++head) {
            out.push_back(',');
            if (both) out += rupees_text(f.difference[head]);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace quillon::gst
