// The platform layer on POSIX systems (Linux first: the accept errors below
// are the ones Linux reports).
#include "platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <system_error>

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {
namespace {

int descriptor_of(Stream stream) {
    switch (stream) {
        case Stream::input: return STDIN_FILENO;
        case Stream::output: return STDOUT_FILENO;
        case Stream::error: return STDERR_FILENO;
    }
    return -1;
}

std::string system_text(int error_number) { return std::system_category().message(error_number); }

// A parent may hand us a non-blocking descriptor: wait for it, do not fail.
// False when waiting itself failed.
bool wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

std::string system_error_text(int system_error) { return system_text(system_error); }

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

void guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Opening /dev/null takes the lowest free number, which is this one.
            (void)::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

bool is_terminal(Stream stream) { return ::isatty(descriptor_of(stream)) == 1; }

WriteResult write_all(Stream stream, std::string_view bytes) {
    const int fd = descriptor_of(stream);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                if (wait_until_ready(fd, POLLOUT)) continue;
                return {WriteStatus::failed, system_text(errno)};
            }
            if (error == EPIPE) return {WriteStatus::reader_gone, {}};
            return {WriteStatus::failed, system_text(error)};
        }
        if (n == 0) return {WriteStatus::failed, "failed to write whole buffer"};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {WriteStatus::ok, {}};
}

SocketOption listener_address_option() { return {SOL_SOCKET, SO_REUSEADDR, 1}; }

std::optional<std::size_t> open_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::expected<std::size_t, Error> read_input(std::span<char> into) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EBADF) return 0;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (wait_until_ready(STDIN_FILENO, POLLIN)) continue;
            return std::unexpected(Error::io(system_text(errno)));
        }
        return std::unexpected(Error::io(system_text(error)));
    }
}

std::expected<InputFile, Error> InputFile::open(const std::string& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            // A directory opens, and only its first read fails; say so now.
            struct stat status{};
            if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
                ::close(fd);
                return std::unexpected(Error::io(system_text(EISDIR)));
            }
            return InputFile(fd);
        }
        if (errno != EINTR) return std::unexpected(Error::io(system_text(errno)));
    }
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}

std::expected<std::size_t, Error> InputFile::read(std::span<char> into) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(Error::io(system_text(errno)));
    }
}

std::expected<std::uint64_t, Error> InputFile::size() {
    struct stat status{};
    if (::fstat(static_cast<int>(handle_), &status) != 0) return std::unexpected(Error::io(system_text(errno)));
    return static_cast<std::uint64_t>(status.st_size);
}

std::expected<std::size_t, Error> InputFile::read_at(std::uint64_t offset, std::span<char> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(static_cast<int>(handle_), into.data() + done, into.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::io(system_text(errno)));
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace {
// Linux's large page, and the smallest block large_page_block_bytes gives:
// above the threshold at which the allocator maps blocks on their own.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
constexpr std::size_t kMappedAlone = kLargeBlock - 4096;
}  // namespace

void map_large_blocks_alone() {
#ifdef __GLIBC__
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedAlone));
#endif
}

std::size_t large_page_block_bytes(std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__)
    // The allocator maps a block this large on its own, in whole small
    // pages with a few bytes before it for its header; and Linux places a
    // mapping whose length is a whole number of large pages on a large-page
    // boundary. So a block half a small page short of such a length lies in
    // whole large pages, header and all.
    constexpr std::size_t kShort = 2048;
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) return bytes;
    return (std::max(bytes + kShort, kLargeBlock) + kLargePage - 1) / kLargePage * kLargePage - kShort;
#else
    return bytes;
#endif
}

void prefer_large_pages(void* start, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // madvise takes whole small pages: those the block lies in. The system
    // backs a large page of them with one only when the whole large page
    // lies in the advised range, so the first small page counts: a block
    // the allocator maps on its own starts a few bytes into it, after its
    // header.
    if (bytes < kLargePage) return;
    constexpr std::uintptr_t kSmallPage = 4096;
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(kSmallPage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes + kSmallPage - 1) & ~(kSmallPage - 1);
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    // The allocator has written its header into the first small page
    // already, and a large page the system has put a small one in is
    // filled with small ones, fault by fault: unless it is made a large
    // page now (Linux 6.1 and later).
    constexpr int kCollapse = 25;  // MADV_COLLAPSE
    const auto head = first & ~(kLargePage - 1);
    if (head == first && head + kLargePage <= last) {
        (void)::madvise(reinterpret_cast<void*>(head), kLargePage, kCollapse);
    }
#else
    (void)start;
    (void)bytes;
#endif
}

AcceptRecovery recovery_after_accept_error(int system_error) {
    switch (system_error) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return AcceptRecovery::pause_then_accept;
        // The peer's own troubles, which Linux reports through accept().
        case ECONNABORTED:
        case EOPNOTSUPP:
        case EINTR:
        case EAGAIN:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ETIMEDOUT:
            return AcceptRecovery::accept_again;
        default:
            return AcceptRecovery::stop;
    }
}

}  // namespace quillon::platform
