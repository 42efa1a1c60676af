/*
 * Decides whether output is coloured, wraps text in terminal codes, and passes finished bytes to
 * the platform layer, with one process-wide flag that silences line output after a failed write.
 */
#include "main/console.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"

namespace quillon::console {
namespace {
// Set by out_line alone and never cleared; relaxed order is enough because the flag guards no
// other data.
std::atomic<bool> stdout_gone{false};
}  // namespace

bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor, bool stdout_is_terminal) {
    // An empty value also forces colour, since only the exact text "0" is excluded.
    if (clicolor_force != nullptr && std::strcmp(clicolor_force, "0") != 0) return true;
    if (no_color != nullptr) return false;
    return stdout_is_terminal && !(clicolor != nullptr && std::strcmp(clicolor, "0") == 0);
}

bool colour_enabled() {
    static const bool enabled = decide_colour(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                                              std::getenv("CLICOLOR"),
                                              platform::is_terminal(platform::Stream::output));
    return enabled;
}

std::string paint(std::string_view text, Style style, bool enabled) {
    if (!enabled) return std::string(text);
    std::string out;
    // Bold cyan adds 11 bytes: ESC[ 2, "1;" 2, "36" 2, "m" 1, reset 4.
    out.reserve(text.size() + 12);
    out.append("\x1b[");
    if (style.bold) out.append("1;");
    out.append(std::to_string(static_cast<int>(style.colour)));
    out.push_back('m');
    out.append(text);
    out.append("\x1b[0m");
    return out;
}

void out_line(std::string_view line) {
    if (stdout_gone.load(std::memory_order_relaxed)) return;
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    // Any status but ok counts, not just a closed pipe.
    if (platform::write_all(platform::Stream::output, whole).status != platform::WriteStatus::ok) {
        stdout_gone.store(true, std::memory_order_relaxed);
    }
}

// A failure here leaves stdout_gone unset, so out_line still tries.
void out_text(std::string_view text) { (void)platform::write_all(platform::Stream::output, text); }

void err_text(std::string_view text) { (void)platform::write_all(platform::Stream::error, text); }

}  // namespace quillon::console
