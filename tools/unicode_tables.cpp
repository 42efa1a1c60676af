// Writes, from the host's ICU, what the program needs to answer its Unicode
// questions as ICU's root locale does, so that it carries no ICU at run time:
// - TABLES.inc (for src/text/unicode.cpp): each scalar value's lower-case
//   form and its White_Space, Cased and Case_Ignorable properties, in a
//   two-stage table, and the few whose lower-case form is several characters.
// - EXPECTED.inc (for the Windows build's test, which cannot call ICU): ICU's
//   lower-case form of every scalar value that changes, of a list of
//   final-sigma contexts, and the White_Space ranges.
// Built and run on the build machine while building.
// Usage: unicode_tables TABLES.inc EXPECTED.inc
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace {

constexpr UChar32 kLast = 0x10FFFF;
bool is_surrogate(UChar32 c) { return c >= 0xD800 && c <= 0xDFFF; }

std::string c_string(const std::string& bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        out += hex;
    }
    // A hex escape would swallow a following hex digit; there is none after the quote.
    return out + "\"";
}

std::string icu_lower(UCaseMap* map, const std::string& text) {
    std::string out(text.size() * 3 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string utf8(UChar32 c) {
    char bytes[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    return std::string(bytes, static_cast<std::size_t>(n));
}

// What the program looks up for one scalar value. The lower-case form of a
// single character is itself plus `delta`, unless `special`: then it is
// several characters, listed apart. Final sigma, the one rule of the root
// locale that looks at the context, is left to the program.
struct Properties {
    std::int32_t delta = 0;
    bool special = false;
    bool cased = false;
    bool case_ignorable = false;
    bool white_space = false;
    auto key() const { return std::tuple(delta, special, cased, case_ignorable, white_space); }
    bool operator<(const Properties& other) const { return key() < other.key(); }
};

std::string flags(const Properties& p) {
    std::string out;
    const auto add = [&](bool has, const char* name) {
        if (!has) return;
        if (!out.empty()) out += " | ";
        out += name;
    };
    add(p.special, "kSpecialLower");
    add(p.cased, "kCased");
    add(p.case_ignorable, "kCaseIgnorable");
    add(p.white_space, "kWhiteSpace");
    return out.empty() ? "0" : out;
}

// The smallest unsigned type for values up to `largest`.
const char* index_type(std::size_t largest) {
    if (largest <= 0xFF) return "std::uint8_t";
    if (largest <= 0xFFFF) return "std::uint16_t";
    throw std::runtime_error("table too large for a 16-bit index");
}

template <class T>
void write_numbers(std::ofstream& out, const std::vector<T>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        out << (i % 32 == 0 ? "    " : " ") << static_cast<unsigned>(numbers[i]) << ',';
        if (i % 32 == 31 || i + 1 == numbers.size()) out << '\n';
    }
}

// Block size 2^7: of the sizes from 2^4 to 2^9 it gives the smallest tables
// for Unicode 15 (about 28 KB), with fewer than 256 distinct blocks.
constexpr int kBlockShift = 7;
constexpr UChar32 kBlockSize = 1 << kBlockShift;

void write_tables(std::ofstream& out, UCaseMap* map) {
    std::vector<Properties> distinct = {Properties{}};  // entry 0: nothing to do, nothing to tell
    std::map<Properties, std::size_t> number_of = {{Properties{}, 0}};
    std::vector<std::size_t> numbers(kLast + 1);
    std::vector<std::pair<UChar32, std::string>> special;
    UChar32 end = 0;  // one past the last scalar value with anything to tell
    for (UChar32 c = 0; c <= kLast; ++c) {
        Properties p;
        if (!is_surrogate(c)) {
            const std::string lowered = icu_lower(map, utf8(c));
            int32_t i = 0;
            UChar32 first = 0;
            U8_NEXT(lowered.data(), i, static_cast<int32_t>(lowered.size()), first);
            if (first < 0) throw std::runtime_error("ICU lowered a scalar value to ill-formed UTF-8");
            if (static_cast<std::size_t>(i) < lowered.size()) {
                p.special = true;
                special.emplace_back(c, lowered);
            } else {
                p.delta = first - c;
            }
        }
        p.cased = u_hasBinaryProperty(c, UCHAR_CASED) != 0;
        p.case_ignorable = u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE) != 0;
        p.white_space = u_isUWhiteSpace(c) != 0;
        const auto [at, added] = number_of.try_emplace(p, distinct.size());
        if (added) distinct.push_back(p);
        numbers[static_cast<std::size_t>(c)] = at->second;
        if (at->second != 0) end = c + 1;
    }

    // Stage two holds each distinct block once; stage one names the block of
    // each run of kBlockSize scalar values below kTableEnd.
    const UChar32 block_count = (end + kBlockSize - 1) / kBlockSize;
    std::map<std::vector<std::size_t>, std::size_t> block_number;
    std::vector<std::size_t> stage_one;
    std::vector<std::size_t> stage_two;
    for (UChar32 b = 0; b < block_count; ++b) {
        const auto first = numbers.begin() + b * kBlockSize;
        std::vector<std::size_t> block(first, first + kBlockSize);
        const auto [at, added] = block_number.try_emplace(block, block_number.size());
        if (added) stage_two.insert(stage_two.end(), block.begin(), block.end());
        stage_one.push_back(at->second);
    }

    out << "// Generated from ICU " U_ICU_VERSION " (Unicode " U_UNICODE_VERSION ") by tools/unicode_tables.cpp. Do not edit.\n";
    out << "constexpr int kBlockShift = " << kBlockShift << ";\n";
    out << "// Every scalar value from here on has kProperties[0].\n";
    out << "constexpr char32_t kTableEnd = 0x" << std::hex << block_count * kBlockSize << std::dec << ";\n";
    out << "constexpr Properties kProperties[] = {\n";
    for (const Properties& p : distinct) out << "    {" << p.delta << ", " << flags(p) << "},\n";
    out << "};\n";
    out << "// The block of each scalar value >> kBlockShift.\n";
    out << "constexpr " << index_type(block_number.size() - 1) << " kBlockOf[] = {\n";
    write_numbers(out, stage_one);
    out << "};\n";
    out << "// For each block, the entry of kProperties of each of its scalar values.\n";
    out << "constexpr " << index_type(distinct.size() - 1) << " kBlocks[] = {\n";
    write_numbers(out, stage_two);
    out << "};\n";
    out << "// The scalar values whose lower-case form is several characters, in order.\n";
    out << "constexpr SpecialLower kSpecialLowers[] = {\n";
    for (const auto& [c, lowered] : special) out << "    {0x" << std::hex << c << std::dec << ", " << c_string(lowered) << "},\n";
    out << "};\n";
}

// Final sigma depends on what stands around it; each context the rule names.
const std::vector<std::string> kContexts = {
    "\u03A3",                          // alone: not after a cased letter
    "\u0391\u03A3",                    // at a word's end
    "\u03A3\u0391\u03A3",              // at both ends
    "\u0391\u03A3.",                   // before punctuation
    "\u0391\u03A3 \u0391",             // before a space and a letter
    "\u0391\u03A3'\u0391",             // apostrophe is case-ignorable: a letter follows
    "\u0391'\u03A3",                   // case-ignorable between the letter and sigma
    "\u0391\u0301\u03A3",              // combining mark after the letter
    "\u0391\u03A3\u0301",              // combining mark after sigma, then the end
    "\u0391\u03A3\u0301\u0391",        // combining mark, then a letter
    "1\u03A3",                         // a digit is not cased
    "a\u03A3",                         // any cased letter counts, Latin too
    "\u02B0\u03A3",                    // a modifier letter: cased and case-ignorable
    "\u0391\u03A3\u03A3",              // sigma after sigma
    "\u0391\u00AD\u03A3\u00AD",        // soft hyphens on both sides
    "\u0391\xFF\u03A3",                // ill-formed bytes before sigma
    "\u0391\u03A3\xFF",                // ill-formed bytes after sigma
    "\u0391\u03A3\xF0\x90",            // a truncated sequence after sigma
    "\u0391\xFF'\u03A3",               // ill-formed bytes, then case-ignorable, before sigma
    "\u0391\u03A3'\xFF\u0391",         // case-ignorable, then ill-formed bytes, after sigma
    "\U00010400\u03A3",                // a cased letter outside the BMP
    "\u0130\u03A3",                    // one character to two, then final sigma
    "\u039F\u0394\u039F\u03A3 \u039A\u0391\u0399",
};

void write_expected(std::ofstream& out, UCaseMap* map) {
    out << "// Generated from ICU " U_ICU_VERSION " by tools/unicode_tables.cpp. Do not edit.\n";
    out << "// Every scalar value whose root-locale lower-case form is not itself.\n";
    out << "constexpr LowerCaseChange kLowerCaseChanges[] = {\n";
    for (UChar32 c = 0; c <= kLast; ++c) {
        if (is_surrogate(c)) continue;
        const std::string lowered = icu_lower(map, utf8(c));
        if (lowered != utf8(c)) out << "    {0x" << std::hex << c << std::dec << ", " << c_string(lowered) << "},\n";
    }
    out << "};\n";
    out << "constexpr LowerCaseContext kLowerCaseContexts[] = {\n";
    for (const std::string& text : kContexts)
        out << "    {" << c_string(text) << ", " << c_string(icu_lower(map, text)) << "},\n";
    out << "};\n";
    out << "constexpr CodePointRange kWhiteSpaceRanges[] = {\n";
    for (UChar32 c = 0; c <= kLast; ++c) {
        if (!u_isUWhiteSpace(c)) continue;
        UChar32 last = c;
        while (last < kLast && u_isUWhiteSpace(last + 1)) ++last;
        out << "    {0x" << std::hex << c << ", 0x" << last << std::dec << "},\n";
        c = last;
    }
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: unicode_tables TABLES.inc EXPECTED.inc\n");
        return 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "unicode_tables: %s\n", u_errorName(status));
        return 1;
    }
    try {
        std::ofstream tables(argv[1]);
        write_tables(tables, map);
        std::ofstream expected(argv[2]);
        write_expected(expected, map);
        ucasemap_close(map);
        if (!tables || !expected) throw std::runtime_error("cannot write the output files");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unicode_tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
