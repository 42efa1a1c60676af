#include "engine/catalogue/csv_layout.hpp"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/fields.hpp"
#include "text/ascii.hpp"

namespace quillon {
namespace {

using Rule = CsvSource::Rule;

std::string_view trimmed(std::string_view label) {
    const std::size_t first = label.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return label.substr(first, label.find_last_not_of(" \t") - first + 1);
}

// A label as our own layout matches it: any case, no spaces around it.
std::string own_key(std::string_view label) {
    std::string key(trimmed(label));
    for (char& c : key) c = ascii::lower(c);
    return key;
}

// A label as the other layouts match it: the same without any space,
// underscore or rupee sign, which exports put in and leave out at will
// ("Tender Value in ₹", "tender_value", "tender/ documentAvailabilityPeriod").
std::string loose_key(std::string_view label) {
    constexpr std::string_view kDropped[] = {"\xE2\x82\xB9" /* ₹ */, "\xC2\xA0" /* no-break space */};
    std::string key;
    for (std::size_t at = 0; at < label.size();) {
        const char c = label[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '_') {
            ++at;
            continue;
        }
        bool dropped = false;
        for (const std::string_view sign : kDropped) {
            if (label.substr(at).starts_with(sign)) {
                at += sign.size();
                dropped = true;
                break;
            }
        }
        if (dropped) continue;
        key.push_back(ascii::lower(c));
        ++at;
    }
    return key;
}

template <class Record>
std::optional<std::size_t> field_index(std::string_view name) {
    const auto names = field_names<Record>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

std::size_t tender_field(std::string_view name) { return *field_index<Tender>(name); }

// The header's labels, looked up by either key.
class Header {
public:
    Header(const std::vector<std::string_view>& labels, std::size_t filled) : labels_(labels) {
        for (std::size_t at = 0; at < filled; ++at) {
            own_.push_back(own_key(labels[at]));
            loose_.push_back(loose_key(labels[at]));
        }
    }

    [[nodiscard]] std::optional<std::size_t> own(std::string_view name) const { return first(own_, name); }
    // The first column of a label, matched loosely; none for an empty one.
    [[nodiscard]] std::optional<std::size_t> loose(std::string_view label) const {
        const std::string key = loose_key(label);
        if (key.empty()) return std::nullopt;
        return first(loose_, key);
    }
    [[nodiscard]] bool has(std::initializer_list<std::string_view> labels) const {
        for (const std::string_view label : labels) {
            if (loose(label)) return true;
        }
        return false;
    }

    // The fault of the first label whose key one before it has: by our own
    // layout's keys over every label (`own_keys`), or by the loose ones
    // where the label before it is at one of `columns`, those read.
    [[nodiscard]] std::optional<std::string> twice(bool own_keys, const std::vector<std::size_t>* columns) const {
        const std::vector<std::string>& keys = own_keys ? own_ : loose_;
        for (std::size_t at = 0; at < keys.size(); ++at) {
            for (std::size_t before = 0; before < at; ++before) {
                if (keys[before] != keys[at]) continue;
                if (columns != nullptr && std::find(columns->begin(), columns->end(), before) == columns->end()) continue;
                return fmt::format("the header names \"{}\" twice", shown(trimmed(labels_[at]), kShownBytes));
            }
        }
        return std::nullopt;
    }

private:
    static std::optional<std::size_t> first(const std::vector<std::string>& keys, std::string_view key) {
        for (std::size_t at = 0; at < keys.size(); ++at) {
            if (keys[at] == key) return at;
        }
        return std::nullopt;
    }

    const std::vector<std::string_view>& labels_;
    std::vector<std::string> own_;
    std::vector<std::string> loose_;
};

CsvSource from_column(Rule rule, std::size_t at) {
    CsvSource source;
    source.rule = rule;
    source.columns.push_back({at});
    return source;
}

// A field read from the first of these labels' columns that has a value.
CsvSource written(const Header& header, std::initializer_list<std::string_view> labels) {
    CsvSource source;
    for (const std::string_view label : labels) {
        if (const auto at = header.loose(label)) source.columns.push_back({*at});
    }
    if (!source.columns.empty()) source.rule = Rule::written;
    return source;
}

void flattened_ocds(CsvLayout& layout, const Header& header) {
    const auto set = [&](std::string_view field, CsvSource source) { layout.sources[tender_field(field)] = std::move(source); };
    set("tender_id", written(header, {"tender/id", "ocid"}));
    set("title", written(header, {"tender/title", "tender/description"}));
    set("ministry_dept", written(header, {"buyer/name", "tender/procuringEntity/name"}));
    CsvSource value = written(header, {"tender/value/amount"});
    value.currency = header.loose("tender/value/currency");
    set("estimated_value_inr", std::move(value));
    set("bid_end_date", written(header, {"tender/tenderPeriod/endDate"}));
    set("category", written(header, {"tender/items/0/classification/description",
                                     "tender/items/classification/description", "tender/mainProcurementCategory"}));
    // Where the tender is delivered, the tender's own addresses before its
    // first item's; a rolled-up column (a list's values in one) as its first.
    set("location", written(header, {"tender/deliveryAddresses/0/locality", "tender/deliveryAddresses/locality",
                                     "tender/deliveryAddresses/0/region", "tender/deliveryAddresses/region",
                                     "tender/items/0/deliveryAddresses/0/locality",
                                     "tender/items/deliveryAddresses/locality",
                                     "tender/items/0/deliveryAddresses/0/region",
                                     "tender/items/deliveryAddresses/region",
                                     "tender/items/0/deliveryLocation/address/locality",
                                     "tender/items/deliveryLocation/address/locality"}));
    if (const auto ocid = header.loose("ocid")) {
        layout.sources[tender_field("portal")] = from_column(Rule::ocid_prefix, *ocid);
    }
}

// The exports of the government's portals: GeM's bids ("Bid No") and the
// e-procurement portals' tenders ("Tender ID"; the central one and the
// states' run the same software and write the same columns, so which of
// them a file is from is not told).
void portal_export(CsvLayout& layout, const Header& header) {
    const auto set = [&](std::string_view field, CsvSource source) { layout.sources[tender_field(field)] = std::move(source); };
    set("tender_id", written(header, {"Tender ID", "Bid No", "Bid Number", "Tender Reference Number",
                                      "tender_externalreference"}));
    set("title", written(header, {"Title", "tender_title", "Work Description", "Items"}));
    CsvSource ministry = written(header, {"Organisation Chain", "Organisation Name", "Department",
                                          "Department Name And Address"});
    const auto chain = header.loose("Organisation Chain");
    for (CsvColumn& column : ministry.columns) column.levels = chain && column.at == *chain;
    set("ministry_dept", std::move(ministry));
    set("estimated_value_inr", written(header, {"Tender Value in \xE2\x82\xB9", "Tender Value"}));
    set("emd_amount_inr", written(header, {"EMD Amount in \xE2\x82\xB9", "EMD Amount", "EMD"}));
    set("bid_end_date", written(header, {"Bid Submission End Date", "Bid Submission Closing Date", "Closing Date",
                                         "End Date"}));
    set("category", written(header, {"Product Category", "Tender Category"}));
    CsvSource location = written(header, {"Location"});
    location.appended = header.loose("Pincode");
    if (location.appended) location.rule = Rule::written;
    set("location", std::move(location));
    if (header.has({"Bid No", "Bid Number"})) {
        CsvSource& portal = layout.sources[tender_field("portal")];
        portal.rule = Rule::fixed;
        portal.fixed = "GeM";
    }
}

// Our own layout's columns, by the fields' names.
template <class Record>
void own_columns(CsvLayout& layout, const Header& header) {
    const auto names = field_names<Record>();
    layout.sources.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (const auto at = header.own(names[i])) layout.sources[i] = from_column(Rule::own, *at);
    }
}

// The fault of our own layout's first field without a column: every field
// has one but a tender's "portal" and "verified_hash", which may be left out.
template <class Record>
std::optional<std::string> missing_column(const CsvLayout& layout) {
    const auto names = field_names<Record>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool may_lack = std::is_same_v<Record, Tender> && (names[i] == "portal" || names[i] == "verified_hash");
        if (layout.sources[i].rule == Rule::absent && !may_lack) {
            return fmt::format("the header has no \"{}\" column", names[i]);
        }
    }
    return std::nullopt;
}

// The user's labels in place of the fields' columns found.
std::optional<std::string> user_fields(CsvLayout& layout, const Header& header, const ReaderOptions& options) {
    for (const FieldLabel& given : options.fields) {
        const auto field = field_index<Tender>(given.field);
        if (!field) continue;  // the command line takes a tender's field names only
        const auto at = header.loose(given.label);
        if (!at) {
            return fmt::format("the header has no column \"{}\" (--field {}={})", shown(given.label, kShownBytes),
                               given.field, shown(given.label, kShownBytes));
        }
        layout.sources[*field] = from_column(Rule::written, *at);
    }
    return std::nullopt;
}

// The columns read loosely, whose labels no other may share.
std::vector<std::size_t> loose_columns(const CsvLayout& layout) {
    std::vector<std::size_t> columns;
    for (const CsvSource& source : layout.sources) {
        if (source.rule == Rule::own) continue;
        for (const CsvColumn& column : source.columns) columns.push_back(column.at);
        if (source.currency) columns.push_back(*source.currency);
        if (source.appended) columns.push_back(*source.appended);
    }
    return columns;
}

constexpr std::string_view kNoLayout =
    "the header names none of \"tender_id\" or \"property_id\" (our own layout), \"ocid\" or \"tender/id\" "
    "(flattened OCDS), \"Tender ID\", \"Tender Reference Number\", \"tender_externalreference\", \"Bid No\" or "
    "\"Bid Number\" (a portal's export); name the columns with --field NAME=LABEL";

}  // namespace

std::expected<CsvLayout, std::string> csv_layout(const std::vector<std::string_view>& labels,
                                                 const ReaderOptions& options) {
    CsvLayout layout;
    layout.width = labels.size();
    layout.filled_width = labels.size();
    while (layout.filled_width > 0 && trimmed(labels[layout.filled_width - 1]).empty()) --layout.filled_width;
    layout.labels.assign(labels.begin(), labels.end());
    const Header header(labels, layout.filled_width);

    const bool tenders = header.own("tender_id").has_value();
    const bool auctions = header.own("property_id").has_value();
    if (tenders || auctions) {
        if (auto twice = header.twice(true, nullptr)) return std::unexpected(std::move(*twice));
        if (tenders && auctions) {
            return std::unexpected(
                std::string("the header names both \"tender_id\" and \"property_id\": one kind of record a file"));
        }
        layout.tenders = tenders;
        layout.own = true;
        std::optional<std::string> fault;
        if (auctions) {
            own_columns<BankAuction>(layout, header);
            fault = missing_column<BankAuction>(layout);
        } else {
            own_columns<Tender>(layout, header);
            fault = user_fields(layout, header, options);
            if (!fault) fault = missing_column<Tender>(layout);
        }
        if (fault) return std::unexpected(std::move(*fault));
    } else {
        layout.sources.resize(kFieldCount<Tender>);
        // An imported row's digest is of its own bytes, which the file's
        // publisher may check against their copy.
        layout.sources[tender_field("verified_hash")].rule = Rule::row_digest;
        const bool user_id = std::ranges::any_of(options.fields, [](const FieldLabel& given) {
            return given.field == "tender_id";
        });
        if (header.has({"ocid", "tender/id"})) {
            flattened_ocds(layout, header);
        } else if (header.has({"Tender ID", "Tender Reference Number", "tender_externalreference", "Bid No",
                               "Bid Number"})) {
            portal_export(layout, header);
        } else if (!user_id) {
            return std::unexpected(std::string(kNoLayout));
        }
        if (auto fault = user_fields(layout, header, options)) return std::unexpected(std::move(*fault));
    }
    const std::vector<std::size_t> loose = loose_columns(layout);
    if (!loose.empty()) {
        if (auto twice = header.twice(false, &loose)) return std::unexpected(std::move(*twice));
    }
    return layout;
}

}  // namespace quillon
