/*
 * Joins the program's SHA-256 and hex writer into one call.
 */
#include "support/digests.hpp"

#include "text/sha256.hpp"

namespace quillon::testing_support {

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

}  // namespace quillon::testing_support
