/*
 * Writes text to the standard streams with direct system calls and settles whether it is coloured.
 * Lines for stdout share one flag that the first failed write sets, after which they are dropped;
 * error text is tried each time and its result ignored. A closed pipe shows up as a result value
 * only once SIGPIPE is ignored, since by default that signal ends the process.
 */
#include "console.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quillon::console {
namespace {
std::atomic<bool> stdout_gone{false};
}

bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor, bool stdout_is_terminal) {
    // The order of tests is the precedence: with a force value of "1" and NO_COLOR both set, the
    // answer is true even into a pipe.
    if (clicolor_force != nullptr && std::strcmp(clicolor_force, "0") != 0) return true;
    if (no_color != nullptr) return false;
    return stdout_is_terminal && !(clicolor != nullptr && std::strcmp(clicolor, "0") == 0);
}

bool colour_enabled() {
    // Worked out on the first call and kept, so later changes to the environment have no effect.
    static const bool enabled = decide_colour(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                                              std::getenv("CLICOLOR"), ::isatty(kStdout) == 1);
    return enabled;
}

std::string paint(std::string_view text, Style style, bool enabled) {
    if (!enabled) return std::string(text);
    std::string out;
    // Bold with a two-digit colour adds 2 + 2 + 2 + 1 + 4 = 11 bytes, so 12 spare ones avoid a
    // second allocation.
    out.reserve(text.size() + 12);
    out.append("\x1b[");
    if (style.bold) out.append("1;");
    out.append(std::to_string(static_cast<int>(style.colour)));
    out.push_back('m');
    out.append(text);
    out.append("\x1b[0m");
    return out;
}

WriteResult write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A parent may hand us a non-blocking descriptor: wait, do not fail.
                pollfd ready{fd, POLLOUT, 0};
                // Waits without limit; an error on the descriptor also wakes poll, and the retried
                // write then reports it.
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
                return WriteResult::failed;
            }
            return errno == EPIPE ? WriteResult::reader_gone : WriteResult::failed;
        }
        // No progress on a non-empty buffer would otherwise loop for ever.
        if (n == 0) return WriteResult::failed;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return WriteResult::ok;
}

void out_line(std::string_view line) {
    if (stdout_gone.load(std::memory_order_relaxed)) return;
    // Text and newline go out in one buffer, so a line normally takes a single write.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    if (write_all(kStdout, whole) != WriteResult::ok) stdout_gone.store(true, std::memory_order_relaxed);
}

void err_text(std::string_view text) { (void)write_all(kStderr, text); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

void guard_standard_descriptors() {
    // Ascending order matters: with 0 and 1 both closed, 0 must be filled before open can return
    // 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Opening /dev/null takes the lowest free number, which is this one.
            (void)::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

}  // namespace quillon::console
