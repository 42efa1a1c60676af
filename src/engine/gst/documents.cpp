/*
 * Reads the dates, amounts and numbers of GST documents into forms that can be compared exactly,
 * and writes days and paise back as text. Days are counted from 1970-01-01 and amounts are integer
 * paise, so no floating point enters a sum. An amount goes through a quick reading first and falls
 * back to the full one when that declines. Document numbers are first normalised; two that still
 * differ can then be tested for a likely slip of the pen.
 */
#include "engine/gst/documents.hpp"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "text/written_amount.hpp"
#include "text/written_date.hpp"

namespace quillon::gst {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_separator(char c) { return c == ' ' || c == '/' || c == '-' || c == '\\' || c == '.' || c == '_'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Howard Hinnant's days_from_civil and its inverse.
struct Civil {
    int year;
    unsigned month;
    unsigned day;
};
// Counts from 1 March of year 0, so that a leap day comes last in its year and month lengths
// follow one formula. Day 0 becomes 719468: era 4, year 369 of that era, day 306 of the
// March-based year, which is month index 10, day 1. January and February belong to the next
// calendar year, hence 1970-01-01.
Civil civil_from_days(Day z) {
    const long long shifted = static_cast<long long>(z) + 719468;
    // Division truncates toward zero; taking off 146096 first makes a negative count round down to
    // its era.
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(shifted - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

// The caller must have checked that both characters exist and are digits.
int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// The length of a financial year written at the start of `text`, or 0: two
// years in a row, the second of two or four digits, the first of four or (as
// the second is) two; "2324" alone too. It must end a part.
std::size_t financial_year_at(std::string_view text) {
    const auto part_ends = [&](std::size_t at) { return at == text.size() || !is_alnum(text[at]); };
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    // "2324" passes since 23 + 1 is 24, and "9900" passes through the remainder. A first pair of
    // 00 is refused, so a serial such as "0001" is not taken for a year.
    if (digits == 4 && part_ends(4) && two_digits(text, 0) != 0 &&
        (two_digits(text, 0) + 1) % 100 == two_digits(text, 2)) {
        return 4;
    }
    if ((digits != 4 && digits != 2) || digits >= text.size() || (text[digits] != '-' && text[digits] != '/')) return 0;
    // The last two digits of the first year: 23 from both "2023" and "23".
    const int first = two_digits(text, digits - 2);
    std::size_t second = 0;
    while (digits + 1 + second < text.size() && is_digit(text[digits + 1 + second])) ++second;
    if (!part_ends(digits + 1 + second)) return 0;
    const std::string_view next = text.substr(digits + 1, second);
    // Covers "2023-24" (length 7) and "23-24" (length 5); "1999-00" fits because 100 wraps to 0.
    if (second == 2 && (first + 1) % 100 == two_digits(next, 0)) return digits + 3;
    if (second == 4 && digits == 4) {
        const int year = std::atoi(std::string(text.substr(0, 4)).c_str());
        if (year + 1 == std::atoi(std::string(next).c_str())) return 9;
    }
    return 0;
}

// Returns 1 for one character added, dropped or changed, and 2 for anything further apart. The two
// must differ: with equal strings the scan reaches the end and substr(i + 1) throws.
std::size_t edit_distance_at_most_one(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return 2;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    if (a.size() == b.size()) return a.substr(i + 1) == b.substr(i + 1) ? 1 : 2;
    // The longer string skips one character where they part: "INV42" and "INV142" part at index 3,
    // and "42" remains in both.
    return a.substr(i) == b.substr(i + 1) ? 1 : 2;
}

bool swapped_pair(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    // "INV24" and "INV42" part at index 3, where the two characters cross over; the tails must
    // then be equal.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
}

std::string digits_of(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (is_digit(c)) out.push_back(c);
    }
    return out;
}

}  // namespace

std::string_view type_name(DocumentType type) {
    switch (type) {
        case DocumentType::invoice: return "invoice";
        case DocumentType::credit_note: return "credit note";
        case DocumentType::debit_note: return "debit note";
        case DocumentType::bill_of_entry: return "bill of entry";
    }
    return "invoice";
}

std::string_view head_name(std::size_t head) {
    // The index is not checked, so head must be below kHeads.
    constexpr std::string_view kNames[kHeads] = {"taxable", "igst", "cgst", "sgst", "cess"};
    return kNames[head];
}

std::int64_t tax_of(const Amounts& amounts) { return amounts[igst] + amounts[cgst] + amounts[sgst] + amounts[cess]; }

int financial_year(Day day) {
    const Civil civil = civil_from_days(day);
    // 31 March 2024 gives 2023, and 1 April 2024 gives 2024.
    return civil.month >= 4 ? civil.year : civil.year - 1;
}

std::string day_text(Day day) {
    const Civil civil = civil_from_days(day);
    return fmt::format("{:02}-{:02}-{:04}", civil.day, civil.month, civil.year);
}

std::optional<Day> read_day(std::string_view text) {
    const auto seconds = read_written_date(text);
    if (!seconds) return std::nullopt;
    // India's day: the instant moved to +05:30, then whole days.
    constexpr std::int64_t kIndia = 5 * 3600 + 30 * 60;
    const std::int64_t shifted = *seconds + kIndia;
    // Rounds down before 1970 too: one second before the epoch day is day -1, where plain division
    // would give 0.
    const std::int64_t days = shifted >= 0 ? shifted / 86400 : -((-shifted + 86399) / 86400);
    return static_cast<Day>(days);
}

std::string rupees_text(std::int64_t paise) {
    // Negated as unsigned, since the lowest 64-bit value has no positive counterpart. The sign is
    // printed apart, or -5 paise would lose it: 0 rupees and 05.
    const std::uint64_t magnitude = paise < 0 ? 0 - static_cast<std::uint64_t>(paise) : static_cast<std::uint64_t>(paise);
    return fmt::format("{}{}.{:02}", paise < 0 ? "-" : "", magnitude / 100, magnitude % 100);
}

namespace {

// The paise of an amount's digits after its point: two places, the third
// rounding half up; none for anything but digits.
std::optional<std::int64_t> decimal_paise(std::string_view digits) {
    std::int64_t paise = 0;
    int places = 0;
    bool round_up = false;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        if (places < 2) paise = paise * 10 + (c - '0');
        // Only the third digit decides the rounding; later ones are still checked to be digits.
        // "995" gives 99 + 1 = 100 paise, which carries into the rupees when the caller adds it.
        if (places == 2) round_up = c >= '5';
        ++places;
    }
    // A single digit is tens of paise: "5" is 50.
    if (places == 1) paise *= 10;
    return paise + (round_up ? 1 : 0);
}

// Digits with at most one point and a digit after it, as a JSON number and
// most registers write amounts: read here, for read_written_amount's rules
// and the prefixes cost more than the rest of a register row. Nullopt for
// anything else, which the full reading then takes or refuses.
std::optional<std::int64_t> plain_paise(std::string_view text) {
    if (text.empty() || text.size() > 24) return std::nullopt;
    std::int64_t rupees = 0;
    std::size_t at = 0;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        if (at == 16) return std::nullopt;  // before the sum passes 64 bits
        rupees = rupees * 10 + (text[at] - '0');
    }
    if (at == 0 || rupees > 1'000'000'000'000'000) return std::nullopt;
    if (at == text.size()) return rupees * 100;
    if (text[at] != '.' || at + 1 == text.size()) return std::nullopt;
    const auto paise = decimal_paise(text.substr(at + 1));
    if (!paise) return std::nullopt;
    return rupees * 100 + *paise;
}

}  // namespace

// The sign is taken off first and put back last, so rounding works on the magnitude: "-0.005"
// becomes 1 paisa, then -1.
std::optional<std::int64_t> read_paise(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (const auto plain = plain_paise(text)) return negative ? -*plain : *plain;
    // read_written_amount holds the grouping rules; it takes a sign nowhere.
    const WrittenAmount written = read_written_amount(text);
    // Only the verdict of the full reading is used; the value is added up again below in integers.
    if (written.kind != WrittenAmount::Kind::amount) return std::nullopt;
    // Longer prefixes stand before their own beginnings. Were "Rs" tried before "Rs.", "Rs.500"
    // would leave ".500" and read as 50 paise.
    for (const std::string_view prefix : {"\xE2\x82\xB9", "INR", "Rs.", "Rs", "RS.", "RS", "rs.", "rs"}) {
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            break;
        }
    }
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.ends_with("/-")) text.remove_suffix(2);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    constexpr std::int64_t kMostRupees = 1'000'000'000'000'000;
    std::int64_t rupees = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] != '.'; ++at) {
        if (text[at] == ',') continue;
        if (!is_digit(text[at])) return std::nullopt;  // a multiplier word or an exponent
        rupees = rupees * 10 + (text[at] - '0');
        // Checked at each digit, so the sum stops long before it could overflow.
        if (rupees > kMostRupees) return std::nullopt;
    }
    // With no point the digits are empty, which counts as 0 paise.
    const auto paise = decimal_paise(at < text.size() ? text.substr(at + 1) : std::string_view());
    if (!paise) return std::nullopt;
    const std::int64_t total = rupees * 100 + *paise;
    return negative ? -total : total;
}

std::string normalise_number(std::string_view number) {
    std::string upper_case;
    upper_case.reserve(number.size());
    for (const char c : number) upper_case.push_back(upper(c));
    const std::string_view text = upper_case;
    std::string out;
    out.reserve(text.size());
    bool year_dropped = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // A year is looked for only where a part begins, so the digits of "A2324" stay whole. In
        // "GST-0070/23-24" the run "0070" is no year and becomes "70", then "23-24" is dropped,
        // leaving "GST70".
        const bool part_starts = at == 0 || !is_alnum(text[at - 1]);
        if (part_starts && is_digit(text[at])) {
            if (const std::size_t year = financial_year_at(text.substr(at)); year != 0) {
                at += year;
                year_dropped = true;
                continue;
            }
        }
        const char c = text[at];
        if (is_separator(c)) {
            ++at;
            continue;
        }
        if (is_digit(c)) {
            std::size_t end = at;
            while (end < text.size() && is_digit(text[end])) ++end;
            // Stops one short of the end, so a run of zeros keeps its last.
            std::size_t first = at;
            while (first + 1 < end && text[first] == '0') ++first;
            out.append(text.substr(first, end - first));
            at = end;
            continue;
        }
        // Characters that are neither separators nor digits are kept, even one such as "#" that
        // also marks the start of a new part.
        out.push_back(c);
        ++at;
    }
    // A number that is a financial year and nothing else keeps it.
    if (out.empty() && year_dropped) {
        // Built again from the whole text, with no zeros dropped: "2023-24" gives "202324".
        std::string kept;
        for (const char c : text) {
            if (!is_separator(c)) kept.push_back(c);
        }
        return kept;
    }
    return out;
}

std::optional<std::string_view> similar_numbers(std::string_view a, std::string_view b) {
    if (a == b) return std::nullopt;
    const std::string digits_a = digits_of(a);
    // Tested before the length limit, so even "A1" and "B1" match. Numbers without digits are left
    // out, or two all-letter ones would agree on nothing.
    if (!digits_a.empty() && digits_a == digits_of(b)) return "the same digits with other letters";
    // In short numbers one changed character says little: "12" and "13" are as likely two
    // documents.
    if (a.size() < 4 || b.size() < 4) return std::nullopt;
    // A swap changes two places, which the edit distance below would count as too far apart.
    if (swapped_pair(a, b)) return "two characters swapped";
    if (edit_distance_at_most_one(a, b) == 1) return "one character differs";
    return std::nullopt;
}

}  // namespace quillon::gst
