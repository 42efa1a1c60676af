#include "records_json.hpp"

#include "json_text.hpp"

namespace quillon {
namespace {

// Appends ,"key":value (or {"key":value for the first member).
class DirectObject {
public:
    explicit DirectObject(std::string& out) : out_(out) { out_.push_back('{'); }
    ~DirectObject() { out_.push_back('}'); }
    DirectObject(const DirectObject&) = delete;
    DirectObject& operator=(const DirectObject&) = delete;

    DirectObject& text(std::string_view key, std::string_view value) {
        name(key);
        json_text::append_string(out_, value);
        return *this;
    }
    DirectObject& number(std::string_view key, double value) {
        name(key);
        json_text::append_double(out_, value);
        return *this;
    }

private:
    void name(std::string_view key) {
        if (!first_) out_.push_back(',');
        first_ = false;
        json_text::append_string(out_, key);
        out_.push_back(':');
    }
    std::string& out_;
    bool first_ = true;
};

template <class Row>
std::string list_of(const std::vector<Row>& rows) {
    std::string out;
    out.reserve(rows.size() * 400 + 2);
    out.push_back('[');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_direct(out, rows[i]);
    }
    out.push_back(']');
    return out;
}

}  // namespace

void append_direct(std::string& out, const Tender& t) {
    DirectObject(out)
        .text("tender_id", t.tender_id)
        .text("title", t.title)
        .text("ministry_dept", t.ministry_dept)
        .number("estimated_value_inr", t.estimated_value_inr)
        .number("emd_amount_inr", t.emd_amount_inr)
        .text("bid_end_date", t.bid_end_date)
        .text("category", t.category)
        .text("location", t.location)
        .text("portal", t.portal)
        .text("verified_hash", t.verified_hash);
}

void append_direct(std::string& out, const BankAuction& a) {
    DirectObject(out)
        .text("property_id", a.property_id)
        .text("bank_name", a.bank_name)
        .text("asset_type", a.asset_type)
        .number("reserve_price_inr", a.reserve_price_inr)
        .number("emd_inr", a.emd_inr)
        .text("auction_date", a.auction_date)
        .text("city", a.city)
        .text("discount_vs_market", a.discount_vs_market);
}

std::string direct_list(const std::vector<Tender>& tenders) { return list_of(tenders); }
std::string direct_list(const std::vector<BankAuction>& auctions) { return list_of(auctions); }

nlohmann::json to_value(const Tender& t) {
    return nlohmann::json{
        {"tender_id", t.tender_id},
        {"title", t.title},
        {"ministry_dept", t.ministry_dept},
        {"estimated_value_inr", t.estimated_value_inr},
        {"emd_amount_inr", t.emd_amount_inr},
        {"bid_end_date", t.bid_end_date},
        {"category", t.category},
        {"location", t.location},
        {"portal", t.portal},
        {"verified_hash", t.verified_hash},
    };
}

nlohmann::json to_value(const BankAuction& a) {
    return nlohmann::json{
        {"property_id", a.property_id},
        {"bank_name", a.bank_name},
        {"asset_type", a.asset_type},
        {"reserve_price_inr", a.reserve_price_inr},
        {"emd_inr", a.emd_inr},
        {"auction_date", a.auction_date},
        {"city", a.city},
        {"discount_vs_market", a.discount_vs_market},
    };
}

}  // namespace quillon
