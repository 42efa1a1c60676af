/*
 * Pairs the documents of a purchase register with those of a statement and turns the outcome into
 * findings, totals and a list of suppliers with credit at risk. reconcile moves both sides into
 * the result, and a Matcher runs a fixed row of passes over it, each working on what the earlier
 * ones left. The passes share two vectors of flags that mark spent documents, and find candidates
 * through Groups, a sorted index of hashes. Findings gather in the order of the passes and are put
 * into category order before the risk is added up from them.
 */
#include "engine/gst/reconciliation.hpp"

#include <algorithm>
#include <compare>
#include <functional>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "engine/gst/gstin.hpp"

namespace quillon::gst {
namespace {

// How far a register document's GSTIN is taken: the whole of it, or the PAN.
enum class Supplier { gstin, pan };

// A GSTIN of another length than 15, such as the empty one a bill of entry may have, gives no PAN
// to group by and stands whole in the PAN passes too.
std::string_view supplier_key(const Document& document, Supplier by) {
    if (by == Supplier::gstin || document.gstin.size() != 15) return document.gstin;
    return pan_of(document.gstin);
}

// What documents are grouped by: the supplier (its GSTIN or its PAN), the
// type, and the financial year and the normalised number where they count.
struct Key {
    Supplier by;
    bool year;
    bool number;
};
constexpr Key kNumberKey{Supplier::gstin, false, true};  // duplicates, amendments

std::uint64_t mixed(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Must take in no part that same_key leaves out: documents equal under a key need equal hashes, or
// Groups would search the wrong run and miss them.
std::uint64_t hash_of(const Document& document, std::string_view number, Key key) {
    const std::hash<std::string_view> text;
    std::uint64_t hash = mixed(text(supplier_key(document, key.by)), static_cast<std::uint64_t>(document.type));
    if (key.year) hash = mixed(hash, static_cast<std::uint64_t>(financial_year(document.day)));
    if (key.number) hash = mixed(hash, text(number));
    return hash;
}

// The two sides are not alike: a's number is handed in, already normalised, because an amendment
// is looked up by its original's number and not its own. With key.number false it is not read and
// may be empty.
bool same_key(const Document& a, std::string_view a_number, const Document& b, Key key) {
    return a.type == b.type && supplier_key(a, key.by) == supplier_key(b, key.by) &&
           (!key.year || financial_year(a.day) == financial_year(b.day)) && (!key.number || a_number == b.normalised);
}

// A side's documents not yet used, grouped by a key: sorted by its hash,
// then (for the suggested matches) by the taxable value, then by position,
// so that a group keeps its side's order. Two keys with one hash share a
// run, and same_key tells them apart. Hashes in place of the keys' texts:
// this runs over every document of both sides four times.
class Groups {
public:
    // Keeps a reference to the documents, which must outlive the index, but reads `used` just
    // here. A document spent later stays in the entries, so callbacks have to look at the flags
    // again. With by_taxable false the value is 0 in each entry.
    Groups(const std::vector<Document>& documents, const std::vector<bool>& used, Key key, bool by_taxable)
        : documents_(documents), key_(key) {
        entries_.reserve(documents.size());
        for (std::size_t k = 0; k < documents.size(); ++k) {
            if (used[k]) continue;
            entries_.push_back({hash_of(documents[k], documents[k].normalised, key),
                                by_taxable ? documents[k].amounts[taxable] : 0, k});
        }
        std::sort(entries_.begin(), entries_.end());
    }

    // Each position in the group of `document` (its number given), from the
    // first whose taxable value is `from` at least, in order, until `each`
    // returns false.
    template <class Each>
    void each(const Document& document, std::string_view number, std::int64_t from, Each each) const {
        const std::uint64_t hash = hash_of(document, number, key_);
        // Position 0 is the lowest, so this lands on the first entry of the hash with a value of
        // `from` or more. In an index not sorted by value `from` has to be 0, as a greater one
        // would skip the whole run.
        auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{hash, from, 0});
        for (; at != entries_.end() && at->hash == hash; ++at) {
            if (same_key(document, number, documents_[at->at], key_) && !each(at->at, at->taxable)) return;
        }
    }

    // The order of the members is the sort order, as the comparison is defaulted. Moving one would
    // break the search in `each` and the side's order within a group.
    struct Entry {
        std::uint64_t hash;
        std::int64_t taxable;
        std::size_t at;
        auto operator<=>(const Entry&) const = default;
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    const std::vector<Document>& documents_;
    Key key_;
    std::vector<Entry> entries_;
};

Finding finding_of(Category category, std::size_t books = kNone, std::size_t statement = kNone) {
    Finding finding;
    finding.category = category;
    finding.books = books;
    finding.statement = statement;
    return finding;
}

// The bound itself passes: at a tolerance of 100 paise, 50000 against 50100 is within and 50101 is
// not.
bool within(const Amounts& a, const Amounts& b, std::int64_t tolerance) {
    for (std::size_t head = 0; head < kHeads; ++head) {
        if (std::llabs(a[head] - b[head]) > tolerance) return false;
    }
    return true;
}

Amounts difference_of(const Amounts& a, const Amounts& b) {
    Amounts out{};
    for (std::size_t head = 0; head < kHeads; ++head) out[head] = a[head] - b[head];
    return out;
}

// Sizes its flags from the documents r holds at construction, so both sides must be in place by
// then and keep their sizes.
class Matcher {
public:
    explicit Matcher(Reconciliation& r)
        : r_(r), books_used_(r.books.size(), false), statement_used_(r.statement.documents.size(), false) {}

    void run();

private:
    void take_out_amended();
    void take_out_duplicates(const std::vector<Document>& side, std::vector<bool>& used, Category category, bool books);
    void match_by_number(Supplier by);
    void match_suggested(Supplier by);
    void pair(std::size_t b, std::size_t s, Category category, Supplier by, std::string match, std::string reason);
    void notes();

    // Has to stay the first member: the initialiser of partner_of_books_ reads it, and members are
    // initialised in the order of declaration.
    Reconciliation& r_;
    // True, here and for the statement, for a document no later pass may take: paired, a
    // duplicate, or an original replaced by its amendment.
    std::vector<bool> books_used_;
    std::vector<bool> statement_used_;
    // The statement position each register document was paired with, or kNone. notes needs it,
    // since exact matches leave no finding to look in.
    std::vector<std::size_t> partner_of_books_ = std::vector<std::size_t>(r_.books.size(), kNone);
    std::vector<Finding> found_;
};

// Marks the originals as spent; the amendment itself stays free and is matched like other
// documents. An original must share its GSTIN and type, and is sought among documents that are not
// amendments.
void Matcher::take_out_amended() {
    const auto& documents = r_.statement.documents;
    std::vector<bool> amendments(documents.size(), false);
    for (std::size_t s = 0; s < documents.size(); ++s) amendments[s] = !documents[s].original_number.empty();
    // The original may be of another year than its amendment: any year.
    const Groups originals(documents, amendments, kNumberKey, false);
    for (std::size_t s = 0; s < documents.size(); ++s) {
        const Document& amended = documents[s];
        if (amended.original_number.empty()) continue;
        Finding finding = finding_of(Category::amendment, kNone, s);
        std::size_t replaced = kNone;
        originals.each(amended, normalise_number(amended.original_number), 0, [&](std::size_t candidate, std::int64_t) {
            if (statement_used_[candidate]) return true;
            replaced = candidate;
            return false;
        });
        if (replaced != kNone) {
            statement_used_[replaced] = true;
            finding.reasons.push_back(fmt::format("replaces {} of {} ({}), which is not matched", documents[replaced].number,
                                                  day_text(documents[replaced].day), documents[replaced].where));
        } else {
            finding.reasons.push_back(fmt::format("replaces {}, of an earlier statement", amended.original_number));
        }
        found_.push_back(std::move(finding));
    }
}

// Leaves the first document of each group free and marks the others as spent, so they are neither
// matched nor listed as missing. `side` and `used` must belong together; `books` says which
// position of the finding to fill.
void Matcher::take_out_duplicates(const std::vector<Document>& side, std::vector<bool>& used, Category category,
                                  bool books) {
    const Groups groups(side, used, kNumberKey, false);
    const auto& entries = groups.entries();
    std::vector<std::pair<std::size_t, std::size_t>> again;  // a duplicate, the first of its group
    for (std::size_t run = 0; run < entries.size();) {
        std::size_t end = run;
        while (end < entries.size() && entries[end].hash == entries[run].hash) ++end;
        // A run can hold several keys of one hash, so an entry is compared with all the earlier
        // ones of its run. They lie in position order, so the first hit is the first of the group:
        // with one key at positions 2, 5 and 9, both 5 and 9 point to 2.
        for (std::size_t k = run + 1; k < end; ++k) {
            const Document& document = side[entries[k].at];
            for (std::size_t first = run; first < k; ++first) {
                if (same_key(document, document.normalised, side[entries[first].at], kNumberKey)) {
                    again.emplace_back(entries[k].at, entries[first].at);
                    break;
                }
            }
        }
        run = end;
    }
    // In the side's order, as the findings are listed.
    std::sort(again.begin(), again.end());
    for (const auto& [k, first] : again) {
        used[k] = true;
        Finding finding = finding_of(category);
        (books ? finding.books : finding.statement) = k;
        finding.reasons.push_back(fmt::format("the same GSTIN, type and number as {} ({})", side[first].number,
                                              side[first].where));
        found_.push_back(std::move(finding));
    }
}

// Joins two documents: marks both as spent, notes the partner and records the outcome. A PAN
// pairing becomes other_gstin whatever category is passed, so `match` is kept there to tell the
// kind.
void Matcher::pair(std::size_t b, std::size_t s, Category category, Supplier by, std::string match,
                   std::string reason) {
    books_used_[b] = true;
    statement_used_[s] = true;
    partner_of_books_[b] = s;
    const Document& book = r_.books[b];
    const Document& entry = r_.statement.documents[s];
    // This outcome leaves no finding, so it is counted here; run counts the other categories from
    // the findings.
    if (category == Category::matched && by == Supplier::gstin) {
        ++r_.totals[static_cast<std::size_t>(Category::matched)].count;
        r_.totals[static_cast<std::size_t>(Category::matched)].tax += tax_of(entry.amounts);
        return;
    }
    Finding finding = finding_of(by == Supplier::pan ? Category::other_gstin : category, b, s);
    finding.match = by == Supplier::pan ? std::move(match) : std::string();
    finding.difference = difference_of(book.amounts, entry.amounts);
    if (by == Supplier::pan) {
        finding.reasons.push_back(fmt::format("the same PAN, GSTIN {} in the register and {} in the 2B", book.gstin, entry.gstin));
    }
    if (!reason.empty()) finding.reasons.push_back(std::move(reason));
    // The finding keeps the difference of each head, but a reason is given just beyond the
    // tolerance: at 100 paise, a head off by 100 is not named and one off by 101 is.
    for (std::size_t head = 0; head < kHeads; ++head) {
        if (std::llabs(finding.difference[head]) > r_.settings.tolerance) {
            finding.reasons.push_back(fmt::format("{} differs by {}", head_name(head), rupees_text(finding.difference[head])));
        }
    }
    if (book.day != entry.day) {
        finding.reasons.push_back(fmt::format("dated {} in the register and {} in the 2B", day_text(book.day), day_text(entry.day)));
    }
    found_.push_back(std::move(finding));
}

void Matcher::match_by_number(Supplier by) {
    const auto& documents = r_.statement.documents;
    const Groups groups(documents, statement_used_, Key{by, true, true}, false);
    // The PAN pass refuses equal GSTINs: the GSTIN passes have already turned such a pair down,
    // for instance because its dates lie too far apart.
    const auto other = [&](const Document& book, const Document& entry) {
        return by == Supplier::gstin || book.gstin != entry.gstin;
    };
    // Exact first, across the whole register, so that a mismatch never
    // takes a document another one matches exactly.
    for (std::size_t b = 0; b < r_.books.size(); ++b) {
        if (books_used_[b]) continue;
        const Document& book = r_.books[b];
        // The dates are not compared here beyond their financial year, which is part of the key.
        groups.each(book, book.normalised, 0, [&](std::size_t s, std::int64_t) {
            if (statement_used_[s] || !other(book, documents[s]) ||
                !within(book.amounts, documents[s].amounts, r_.settings.tolerance)) {
                return true;
            }
            pair(b, s, Category::matched, by, "exact", "");
            return false;
        });
    }
    for (std::size_t b = 0; b < r_.books.size(); ++b) {
        if (books_used_[b]) continue;
        const Document& book = r_.books[b];
        // A free candidate within the tolerance would have been taken by the first sweep, so a
        // pair made here has some amount beyond it. The dates must now be close as well.
        groups.each(book, book.normalised, 0, [&](std::size_t s, std::int64_t) {
            if (statement_used_[s] || !other(book, documents[s]) ||
                std::abs(book.day - documents[s].day) > r_.settings.date_window) {
                return true;
            }
            pair(b, s, Category::mismatch, by, "mismatch", "");
            return false;
        });
    }
}

void Matcher::match_suggested(Supplier by) {
    const auto& documents = r_.statement.documents;
    const Groups groups(documents, statement_used_, Key{by, true, false}, true);
    for (std::size_t b = 0; b < r_.books.size(); ++b) {
        if (books_used_[b]) continue;
        const Document& book = r_.books[b];
        // Starts at the lowest value that can match and stops above the highest: for 1000000 paise
        // and a tolerance of 100 it visits 999900 to 1000100. The first candidate to pass is
        // taken, the lowest in value and not the closest.
        groups.each(book, {}, book.amounts[taxable] - r_.settings.tolerance, [&](std::size_t s, std::int64_t value) {
            if (value > book.amounts[taxable] + r_.settings.tolerance) return false;
            const Document& entry = documents[s];
            if (statement_used_[s] || (by == Supplier::pan && book.gstin == entry.gstin)) return true;
            if (std::abs(book.day - entry.day) > r_.settings.date_window) return true;
            if (!within(book.amounts, entry.amounts, r_.settings.tolerance)) return true;
            const auto reason = similar_numbers(book.normalised, entry.normalised);
            if (!reason) return true;
            pair(b, s, Category::suggested, by, "suggested",
                 fmt::format("numbers {} and {}: {}", book.number, entry.number, *reason));
            return false;
        });
    }
}

// Reports on documents whatever became of them in the matching, so one document can stand in
// several categories and the counts need not add up to the number of documents. Has to follow the
// passes, as it names the partners.
void Matcher::notes() {
    const auto& documents = r_.statement.documents;
    std::vector<std::size_t> partner_of_statement(documents.size(), kNone);
    for (std::size_t b = 0; b < r_.books.size(); ++b) {
        if (partner_of_books_[b] != kNone) partner_of_statement[partner_of_books_[b]] = b;
    }
    for (std::size_t s = 0; s < documents.size(); ++s) {
        if (documents[s].itc_available == "N") {
            Finding finding = finding_of(Category::itc_unavailable, partner_of_statement[s], s);
            finding.reasons.push_back(documents[s].itc_reason.empty() ? std::string("no reason given")
                                                                      : fmt::format("reason {}", documents[s].itc_reason));
            found_.push_back(std::move(finding));
        }
    }
    for (std::size_t s = 0; s < documents.size(); ++s) {
        if (documents[s].reverse_charge) {
            found_.push_back(finding_of(Category::reverse_charge, partner_of_statement[s], s));
        }
    }
    for (std::size_t b = 0; b < r_.books.size(); ++b) {
        const std::size_t s = partner_of_books_[b];
        // If both partners are marked, the loop above has listed them already. The test for kNone
        // must come first to keep documents[s] in bounds.
        if (r_.books[b].reverse_charge && (s == kNone || !documents[s].reverse_charge)) {
            found_.push_back(finding_of(Category::reverse_charge, b, s));
        }
    }
}

// The order matters. Originals go before duplicates, or an amendment under its original's number
// would count as a second copy; duplicates go before matching, so that one copy alone can be
// paired; GSTIN passes go before PAN passes, so that another registration does not take a document
// its own could match. What is still free then is missing.
void Matcher::run() {
    take_out_amended();
    take_out_duplicates(r_.books, books_used_, Category::duplicate_in_books, true);
    take_out_duplicates(r_.statement.documents, statement_used_, Category::duplicate_in_2b, false);
    match_by_number(Supplier::gstin);
    match_suggested(Supplier::gstin);
    match_by_number(Supplier::pan);
    match_suggested(Supplier::pan);
    for (std::size_t b = 0; b < r_.books.size(); ++b) {
        if (!books_used_[b]) found_.push_back(finding_of(Category::missing_in_2b, b));
    }
    for (std::size_t s = 0; s < r_.statement.documents.size(); ++s) {
        if (!statement_used_[s]) found_.push_back(finding_of(Category::missing_in_books, kNone, s));
    }
    notes();
    for (const StatementGstinFault& fault : r_.statement.gstin_faults) {
        Finding finding = finding_of(Category::invalid_gstin);
        finding.reasons.push_back(fmt::format("{} at {}: {}", fault.gstin, fault.where, fault.reason));
        found_.push_back(std::move(finding));
    }
    // Into category order, each kept in the order it was found.
    std::array<std::size_t, kCategories + 1> starts{};
    // A counting sort. Counts go one place up so that the sums give each category's start: with 2
    // mismatches (category 1) and 3 suggested (category 2), starts[1] is 0 and starts[2] is 2, and
    // the 3 go to places 2 to 4.
    for (const Finding& finding : found_) ++starts[static_cast<std::size_t>(finding.category) + 1];
    for (std::size_t c = 1; c <= kCategories; ++c) starts[c] += starts[c - 1];
    std::vector<Finding> ordered(found_.size());
    for (Finding& finding : found_) ordered[starts[static_cast<std::size_t>(finding.category)]++] = std::move(finding);
    found_ = std::move(ordered);
    // Each list holds one position in `suppliers`; an empty one means the GSTIN is met for the
    // first time.
    std::unordered_map<std::string, std::vector<std::size_t>> risk_at;
    std::vector<SupplierRisk> suppliers;
    for (const Finding& finding : found_) {
        CategoryTotal& total = r_.totals[static_cast<std::size_t>(finding.category)];
        ++total.count;
        if (finding.statement != kNone) total.tax += tax_of(r_.statement.documents[finding.statement].amounts);
        else if (finding.books != kNone) total.tax += tax_of(r_.books[finding.books].amounts);
        std::int64_t short_by = 0;
        if (finding.category == Category::missing_in_2b) short_by = tax_of(r_.books[finding.books].amounts);
        // A surplus in the 2B does not offset other shortfalls: tax of 18000 paise in the register
        // against 15000 puts 3000 at risk, the other way round 0.
        if (finding.category == Category::mismatch || finding.category == Category::other_gstin) {
            short_by = std::max<std::int64_t>(0, tax_of(finding.difference));
        }
        // Also a guard: findings without a register document have no shortfall and leave here,
        // before kNone could be used as a position.
        if (short_by == 0) continue;
        const Document& book = r_.books[finding.books];
        auto& at = risk_at[book.gstin];
        if (at.empty()) {
            at.push_back(suppliers.size());
            suppliers.emplace_back().gstin = book.gstin;
        }
        SupplierRisk& supplier = suppliers[at.front()];
        if (supplier.name.empty()) supplier.name = book.name;
        ++supplier.documents;
        supplier.tax += short_by;
        r_.at_risk_total += short_by;
    }
    // Largest first, and in the register's order among equals.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    // Negated so that an ascending sort puts the largest first; the position breaks ties.
    for (std::size_t k = 0; k < suppliers.size(); ++k) order.emplace_back(-suppliers[k].tax, k);
    std::sort(order.begin(), order.end());
    for (const auto& [tax, k] : order) r_.at_risk.push_back(std::move(suppliers[k]));
    r_.findings = std::move(found_);
}

}  // namespace

// Looked up by the enumerator's value, so the names must stand in the order of Category. The
// reports print them, and the JSON report uses them as keys.
std::string_view category_name(Category category) {
    constexpr std::string_view kCategoryNames[kCategories] = {
        "matched",          "mismatch",           "suggested",       "other_gstin",
        "missing_in_2b",    "missing_in_books",   "duplicate_in_books", "duplicate_in_2b",
        "amendment",        "itc_unavailable",    "reverse_charge",  "invalid_gstin"};
    return kCategoryNames[static_cast<std::size_t>(category)];
}

// The sides must be moved in before the Matcher is made, as its constructor reads their sizes.
// Positions in the findings refer to the vectors of the returned result.
Reconciliation reconcile(std::vector<Document> books, Statement statement, const Settings& settings) {
    Reconciliation r;
    r.settings = settings;
    r.books = std::move(books);
    r.statement = std::move(statement);
    Matcher(r).run();
    return r;
}

}  // namespace quillon::gst
