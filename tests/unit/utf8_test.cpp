#include "text/utf8.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// The check skips ASCII eight bytes at a time before it decodes: an
// ill-formed byte must be found wherever it falls against those words.
TEST(Utf8, IllFormedBytesAreFoundAtEveryOffset) {
    const std::vector<std::string> faults = {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"};
    const std::vector<std::string> sound = {"\xc3\xa9", "\xe2\x82\xb9", "\xf0\x9f\x9a\xa8", "\x7f"};
    for (std::size_t prefix = 0; prefix <= 20; ++prefix) {
        for (std::size_t suffix : {0, 1, 9}) {
            const std::string before(prefix, 'a');
            const std::string after(suffix, 'z');
            for (const std::string& fault : faults) {
                EXPECT_FALSE(is_valid_utf8(before + fault + after)) << prefix << " + fault + " << suffix;
            }
            for (const std::string& sequence : sound) {
                EXPECT_TRUE(is_valid_utf8(before + sequence + after)) << prefix << " + sequence + " << suffix;
            }
        }
    }
}

}  // namespace
}  // namespace quillon
