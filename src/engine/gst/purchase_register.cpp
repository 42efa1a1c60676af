/*
 * Reads a purchase register from CSV into documents. The header row decides which field of a row
 * holds which column, so it must be read before the rows, and each later row is checked against it
 * and turned into a document. Neighbouring rows of the same document are added together. Faults
 * are gathered over the whole file rather than stopping at the first bad row, and if there are any
 * the caller gets the faults and no documents.
 */
#include "engine/gst/purchase_register.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/csv.hpp"
#include "engine/gst/gstin.hpp"
#include "text/utf8.hpp"

namespace quillon::gst {
namespace {

// The order carries meaning. It indexes kNames, kLabels and at_; the amounts run from taxable to
// cess in the order of Document::amounts, since read_row adds the head to taxable_column; and the
// columns a register must have come before cess_column.
enum Column : std::size_t { gstin_column, number_column, date_column, taxable_column, igst_column, cgst_column,
                            sgst_column, cess_column, type_column, place_column, reverse_column, name_column,
                            kColumns };

// The names used in messages and in the caller's labels, in the order of Column.
constexpr std::array<std::string_view, kColumns> kNames = {
    "gstin", "number", "date", "taxable", "igst", "cgst", "sgst", "cess", "type", "place", "reverse_charge", "name"};
constexpr std::size_t kRequired = cess_column;  // the columns before it

// The usual labels, letters and digits alone, lower case.
const std::array<std::vector<std::string_view>, kColumns> kLabels = {{
    {"gstinofsupplier", "suppliergstin", "partygstinuin", "partygstin", "gstinuin", "gstin", "ctin", "suppliergstinuin"},
    {"invoiceno", "invoicenumber", "billno", "billnumber", "documentno", "documentnumber", "docno", "noteno",
     "notenumber", "inum", "suppliersinvoiceno"},
    {"invoicedate", "billdate", "documentdate", "docdate", "notedate", "date"},
    {"taxablevalue", "taxableamount", "txval", "assessablevalue"},
    {"integratedtax", "igst", "igstamount", "integratedtaxamount"},
    {"centraltax", "cgst", "cgstamount", "centraltaxamount"},
    {"stateuttax", "sgst", "sgstutgst", "utgst", "statetax", "sgstamount", "stateuttaxamount"},
    {"cess", "cessamount"},
    {"documenttype", "doctype", "vouchertype", "type"},
    {"placeofsupply", "pos"},
    {"reversecharge", "rcm", "rev", "reversechargeapplicable"},
    {"suppliername", "partyname", "tradename", "nameofsupplier", "trdnm"},
}};

// Labels and words are compared in this form, so "State/UT Tax" and "state ut tax" both become
// "stateuttax". Characters outside ASCII letters and digits are dropped.
std::string folded(std::string_view label) {
    std::string out;
    for (const char c : label) {
        if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    return out;
}

// The result is a view into the same bytes and lives no longer than they do.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An empty word counts as an invoice, so a register without a type column, or with a blank cell in
// it, needs no special case. An unknown word gives nullopt and becomes a fault of the row.
std::optional<DocumentType> type_of(std::string_view text) {
    const std::string word = folded(text);
    if (word.empty() || word == "invoice" || word == "inv" || word == "taxinvoice" || word == "i" || word == "b2b" ||
        word == "r" || word == "regular" || word == "purchase") {
        return DocumentType::invoice;
    }
    if (word == "creditnote" || word == "cn" || word == "c" || word == "cr" || word == "credit") {
        return DocumentType::credit_note;
    }
    if (word == "debitnote" || word == "dn" || word == "d" || word == "dr" || word == "debit") {
        return DocumentType::debit_note;
    }
    if (word == "billofentry" || word == "boe" || word == "b" || word == "import" || word == "impg") {
        return DocumentType::bill_of_entry;
    }
    return std::nullopt;
}

std::optional<bool> yes_no(std::string_view text) {
    const std::string word = folded(text);
    // A blank cell or an absent column means no.
    if (word.empty() || word == "n" || word == "no" || word == "false" || word == "0") return false;
    if (word == "y" || word == "yes" || word == "true" || word == "1") return true;
    return std::nullopt;
}

// Serves one file: the header, the documents and the faults build up in the members, and read()
// moves the result out.
class RegisterReader {
public:
    RegisterReader(std::string_view file, const std::vector<RegisterLabel>& labels) : file_(file), labels_(labels) {}

    std::expected<std::vector<Document>, std::vector<Error>> read(std::string_view bytes);

private:
    // Counts each fault but keeps the text of the first kShownFaults, so a file that is wrong
    // throughout does not fill memory with messages. Whether reading succeeded is told by the
    // count.
    void fault(std::size_t line, std::string what) {
        ++fault_count_;
        if (faults_.size() < kShownFaults) faults_.emplace_back(fmt::format("{}:{}: {}", file_, line, what));
    }
    bool read_header(const std::vector<std::string_view>& fields, std::size_t line);
    void read_row(const std::vector<std::string_view>& fields, std::size_t line);

    std::string_view file_;
    const std::vector<RegisterLabel>& labels_;
    // For each column, the index of its field in a row, or nothing when the file has no such
    // column.
    std::array<std::optional<std::size_t>, kColumns> at_{};
    std::vector<std::string> header_;
    std::size_t width_ = 0;
    std::vector<Document> documents_;
    std::vector<Error> faults_;
    std::size_t fault_count_ = 0;
};

// Finds the column of each header field, first by the caller's labels and then by the usual ones.
// A field that matches neither is left unread. Returns false on any fault, since rows cannot be
// read without a full map.
bool RegisterReader::read_header(const std::vector<std::string_view>& fields, std::size_t line) {
    width_ = fields.size();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        header_.emplace_back(to_valid_utf8(fields[k]));
        const std::string label = folded(fields[k]);
        std::optional<std::size_t> column;
        for (const RegisterLabel& given : labels_) {
            if (folded(given.label) == label) {
                // A name that is not in kNames gives kColumns here, which the test after the loops
                // passes over.
                column = static_cast<std::size_t>(std::find(kNames.begin(), kNames.end(), given.name) - kNames.begin());
            }
        }
        for (std::size_t c = 0; !column && c < kColumns; ++c) {
            // Once the caller has named a label for a column, its usual labels no longer count.
            // With number given as "Voucher", a field headed "Invoice No" is not taken as the
            // number too.
            const bool named_elsewhere = std::any_of(labels_.begin(), labels_.end(), [&](const RegisterLabel& given) {
                return given.name == kNames[c];
            });
            if (named_elsewhere) continue;
            for (const std::string_view usual : kLabels[c]) {
                if (usual == label) column = c;
            }
        }
        if (!column || *column >= kColumns) continue;
        // Two fields for one column are a fault, as there is no telling which is meant: "GSTIN"
        // beside "Supplier GSTIN", for example.
        if (at_[*column]) {
            fault(line, fmt::format("columns \"{}\" and \"{}\" are both the {}", header_[*at_[*column]], header_[k],
                                    kNames[*column]));
            continue;
        }
        at_[*column] = k;
    }
    // Goes through all the required columns, so one run tells of each that is missing.
    for (std::size_t c = 0; c < kRequired; ++c) {
        if (!at_[c]) {
            const RegisterLabel* named = nullptr;
            for (const RegisterLabel& given : labels_) {
                if (given.name == kNames[c]) named = &given;
            }
            fault(line, named ? fmt::format("no column \"{}\" for the {} (--field)", named->label, kNames[c])
                              : fmt::format("no column for the {} (as \"{}\"; --field {}=LABEL names another)",
                                            kNames[c], *kLabels[c].begin(), kNames[c]));
        }
    }
    return fault_count_ == 0;
}

void RegisterReader::read_row(const std::vector<std::string_view>& fields, std::size_t line) {
    // Must come first: at_ holds indexes into the header, and with equal widths they are inside
    // this row as well.
    if (fields.size() != width_) {
        fault(line, fmt::format("{} fields where the header has {}", fields.size(), width_));
        return;
    }
    const auto cell = [&](std::size_t column) -> std::string_view {
        return at_[column] ? trimmed(fields[*at_[column]]) : std::string_view();
    };
    // Needs a column the file has. That holds where it is called: the required columns were found
    // by read_header, and an absent optional one reads as empty, which raises no fault.
    const auto shown = [&](std::size_t column) {
        return fmt::format("column \"{}\": \"{}\"", header_[*at_[column]], to_valid_utf8(cell(column)));
    };
    // Looks at all fields, also those no column uses.
    for (const std::string_view field : fields) {
        if (!is_valid_utf8(field)) {
            fault(line, "a field that is not UTF-8");
            return;
        }
    }
    Document document;
    const std::size_t before = fault_count_;
    const auto type = type_of(cell(type_column));
    // A bad cell does not end the row. A stand-by value takes its place so that the other cells
    // are checked too, and the document is dropped further down.
    if (!type) fault(line, shown(type_column) + " is not a document type (invoice, credit note, debit note, bill of entry)");
    document.type = type.value_or(DocumentType::invoice);
    for (const char c : cell(gstin_column)) {
        document.gstin.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // A bill of entry may leave the GSTIN blank; if it gives one, it is checked like the others.
    if (!(document.gstin.empty() && document.type == DocumentType::bill_of_entry)) {
        if (const auto why = gstin_fault(document.gstin)) fault(line, fmt::format("{} is not a GSTIN: {}", shown(gstin_column), *why));
    }
    document.number = std::string(cell(number_column));
    if (document.number.empty()) fault(line, shown(number_column) + " is no document number");
    const auto day = read_day(cell(date_column));
    if (!day) fault(line, shown(date_column) + " is not a date");
    document.day = day.value_or(0);
    for (std::size_t head = 0; head < kHeads; ++head) {
        const std::size_t column = taxable_column + head;
        if (cell(column).empty()) continue;
        const auto paise = read_paise(cell(column));
        if (!paise) {
            fault(line, shown(column) + " is not an amount of rupees");
            continue;
        }
        if (*paise < 0 && document.type != DocumentType::credit_note) {
            fault(line, shown(column) + " is negative, and only a credit note's may be");
            continue;
        }
        // Amounts are held without a sign, the type telling a credit note apart: -118.00 on a
        // credit note is stored as 11800 paise.
        document.amounts[head] = *paise < 0 ? -*paise : *paise;
    }
    const auto reverse = yes_no(cell(reverse_column));
    if (!reverse) fault(line, shown(reverse_column) + " is not Y or N");
    document.reverse_charge = reverse.value_or(false);
    document.place = std::string(cell(place_column));
    document.name = std::string(cell(name_column));
    // After any fault the result will be the faults alone, so later rows are still checked but no
    // longer kept.
    if (fault_count_ != before || !faults_.empty()) return;
    if (!documents_.empty()) {
        Document& last = documents_.back();
        // An invoice with several tax rates often takes a row for each. Rows of 1000 and 500
        // taxable become one document of 1500, which keeps the first row's line, place and name.
        // Only the row just before is compared, so the same document further apart stays as two.
        if (last.gstin == document.gstin && last.type == document.type && last.number == document.number &&
            last.day == document.day) {
            for (std::size_t head = 0; head < kHeads; ++head) last.amounts[head] += document.amounts[head];
            last.reverse_charge = last.reverse_charge || document.reverse_charge;
            return;
        }
    }
    document.normalised = normalise_number(document.number);
    document.section = "register";
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
    document.where.reserve(file_.size() + 1 + static_cast<std::size_t>(end - digits));
    document.where.append(file_).append(1, ':').append(digits, end);
    documents_.push_back(std::move(document));
}

std::expected<std::vector<Document>, std::vector<Error>> RegisterReader::read(std::string_view bytes) {
    // A byte order mark is no part of the first label.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // A row a line, but for fields over several: growing the list as it
    // fills moved every document read so far.
    documents_.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
    CsvRowSplitter splitter;
    std::size_t line = 1;
    bool header = true;
    while (!bytes.empty()) {
        const std::string_view before = bytes;
        // The splitter takes a row off the front of bytes, and the copy in before lets the row's
        // raw text be measured afterwards.
        const CsvRowSplitter::Split split = splitter.split(bytes, true);
        // All the bytes were given at once, so a row that wants more is one the file breaks off.
        if (split == CsvRowSplitter::Split::broken || split == CsvRowSplitter::Split::more) {
            fault(line, std::string(splitter.fault().empty() ? "the file ends inside a row" : splitter.fault()));
            break;
        }
        const std::string_view row = before.substr(0, before.size() - bytes.size());
        if (split == CsvRowSplitter::Split::row) {
            if (header) {
                if (!read_header(splitter.fields(), line)) break;
                header = false;
            } else {
                read_row(splitter.fields(), line);
            }
        }
        line += static_cast<std::size_t>(std::count(row.begin(), row.end(), '\n'));
    }
    // A header that was found but refused has left a fault already; this is for a file with no row
    // at all.
    if (header && fault_count_ == 0) fault(1, "no header row");
    if (fault_count_ > kShownFaults) {
        faults_.emplace_back(fmt::format("{}: {} more faults", file_, fault_count_ - kShownFaults));
    }
    if (fault_count_ != 0) return std::unexpected(std::move(faults_));
    return std::move(documents_);
}

}  // namespace

const std::vector<std::string_view>& register_field_names() {
    // Built on the first call and kept for the life of the program, so the reference stays valid.
    static const std::vector<std::string_view> names(kNames.begin(), kNames.end());
    return names;
}

std::expected<std::vector<Document>, std::vector<Error>> read_purchase_register(
    std::string_view bytes, std::string_view file, const std::vector<RegisterLabel>& labels) {
    // The reader keeps a view of file and a reference to labels, both of which last through this
    // call.
    return RegisterReader(file, labels).read(bytes);
}

}  // namespace quillon::gst
