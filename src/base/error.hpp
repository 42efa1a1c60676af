#pragma once
// Errors travel as values. An Error always carries a message; there is no
// default-constructed Error, so nothing can read as success by accident.
#include <string>
#include <utility>
#include <vector>

namespace quillon {

struct Error {
    explicit Error(std::string text, std::vector<std::string> outermost_first = {})
        : message(std::move(text)), causes(std::move(outermost_first)) {}

    std::string message;
    std::vector<std::string> causes;  // outermost first; shown under "Caused by:"

    static Error io(std::string message) { return Error{std::move(message)}; }
};

}  // namespace quillon
