#pragma once
// A path under the system's temporary folder that no other run of the tests
// uses: two checkouts' suites, or a suite and its sanitizer build, may run
// at once on one machine, and a fixed name lets one clear the other's files.
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quillon::testing_support {

inline std::filesystem::path scratch_path(std::string_view name) {
    static const std::string run = [] {
        std::random_device seed;
        return fmt::format("{:08x}{:08x}", seed(), seed());
    }();
    return std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, run);
}

}  // namespace quillon::testing_support
