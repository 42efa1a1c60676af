#pragma once
// Errors travel as values. An Error always carries a message; there is no
// default-constructed Error, so nothing can read as success by accident.
#include <string>
#include <utility>

namespace quillon {

struct Error {
    explicit Error(std::string text) : message(std::move(text)) {}

    std::string message;

    static Error io(std::string message) { return Error{std::move(message)}; }
};

}  // namespace quillon
