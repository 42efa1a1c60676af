// The ICU side of the Unicode seam: ICU's root locale is the reference the
// Windows build is generated from and compared with.
#include <memory>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include "unicode.hpp"

namespace quillon::unicode {
namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One root-locale case map for the process; ICU allows concurrent use of a
// UCaseMap that nobody modifies. Null when ICU could not open it (no memory,
// or its data missing); a later attempt would fail the same way.
const UCaseMap* root_case_map() {
    static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapCloser> opened(ucasemap_open("", 0, &status));
        if (U_FAILURE(status)) opened.reset();
        return opened;
    }();
    return map.get();
}

}  // namespace

bool is_white_space(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)); }

std::string lower_case(std::string_view text) {
    const UCaseMap* map = root_case_map();
    // Without a case map the text is compared as it is, as after any other
    // failure of the mapping below.
    if (map == nullptr) return std::string(text);
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t needed =
            ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(needed), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        out.resize(static_cast<std::size_t>(needed));
        return out;
    }
    return std::string(text);
}

}  // namespace quillon::unicode
