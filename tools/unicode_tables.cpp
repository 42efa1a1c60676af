// Writes, from the host's ICU, what the Windows build needs to answer Unicode
// questions as ICU does: the White_Space, Cased and Case_Ignorable ranges
// (for the program), and ICU's lower-case form of every scalar value that
// changes plus of a table of final-sigma contexts (for its test).
// Built and run on the build machine during the cross build.
// Usage: unicode_tables TABLES.inc EXPECTED.inc
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace {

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

template <class Has>
void write_ranges(std::ofstream& out, const char* name, Has has) {
    out << "constexpr CodePointRange " << name << "[] = {\n";
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (!has(c)) continue;
        UChar32 last = c;
        while (last < 0x10FFFF && has(last + 1)) ++last;
        out << "    {0x" << std::hex << c << ", 0x" << last << std::dec << "},\n";
        c = last;
    }
    out << "};\n";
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
    "\U00010400\u03A3",                // a cased letter outside the BMP
    "\u0130\u03A3",                    // one character to two, then final sigma
    "\u039F\u0394\u039F\u03A3 \u039A\u0391\u0399",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: unicode_tables TABLES.inc EXPECTED.inc\n");
        return 2;
    }
    std::ofstream tables(argv[1]);
    tables << "// Generated from ICU " U_ICU_VERSION " by tools/unicode_tables.cpp. Do not edit.\n";
    write_ranges(tables, "kWhiteSpace", [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
    write_ranges(tables, "kCased", [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASED) != 0; });
    write_ranges(tables, "kCaseIgnorable", [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE) != 0; });

    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) return 1;
    std::ofstream expected(argv[2]);
    expected << "// Generated from ICU " U_ICU_VERSION " by tools/unicode_tables.cpp. Do not edit.\n";
    expected << "// Every scalar value whose root-locale lower-case form is not itself.\n";
    expected << "constexpr LowerCaseChange kLowerCaseChanges[] = {\n";
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string lowered = icu_lower(map, utf8(c));
        if (lowered != utf8(c)) expected << "    {0x" << std::hex << c << std::dec << ", " << c_string(lowered) << "},\n";
    }
    expected << "};\n";
    expected << "constexpr LowerCaseContext kLowerCaseContexts[] = {\n";
    for (const std::string& text : kContexts)
        expected << "    {" << c_string(text) << ", " << c_string(icu_lower(map, text)) << "},\n";
    expected << "};\n";
    ucasemap_close(map);
    return tables && expected ? 0 : 1;
}
