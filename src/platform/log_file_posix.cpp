// The audit log's file on POSIX systems.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/log_file.hpp"
#include "platform/overlay_views.hpp"
#include "platform/platform.hpp"

namespace quillon::platform {
namespace {

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

LogFile::Fault& injected_fault() {
    static LogFile::Fault fault;
    return fault;
}

std::optional<std::string> refused(LogFile::Call call) {
    if (!injected_fault()) return std::nullopt;
    return injected_fault()(call);
}

// The folder that holds `path`, whose entry for the file must be on disk for
// the file to be found after a crash.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::expected<void, std::string> sync_folder(const std::string& path) {
    if (auto reason = refused(LogFile::Call::sync_folder)) return std::unexpected(std::move(*reason));
    const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return std::unexpected(system_error_text(errno));
    const bool synced = ::fsync(folder) == 0;
    const int error = errno;
    ::close(folder);
    if (!synced) return std::unexpected(system_error_text(error));
    return {};
}

// The mount table, or nothing on a system without one.
std::string mount_table() {
    std::string text;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// Takes the lock on the file at `path` under each other name an overlay
// gives it, keeping the descriptors in `held`: the overlay keeps locks on
// its own files, so a process that opened the file under its upper folder
// would not meet a lock taken through the merged one, nor the other way.
// A name under which there is no file, or none this process may open, is
// passed over.
std::expected<void, LogFile::OpenError> lock_other_names(const std::string& path, std::vector<int>& held) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    for (const std::string& name : overlay_views(mount_table(), resolved)) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        held.push_back(fd);
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) continue;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return std::unexpected(LogFile::OpenError{LogFile::OpenFailure::in_use, {}});
            return std::unexpected(LogFile::OpenError{LogFile::OpenFailure::other, system_error_text(errno)});
        }
    }
    return {};
}

}  // namespace

std::expected<LogFile, LogFile::OpenError> LogFile::open_exclusive(const std::string& path) {
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags);
    if (fd < 0) return std::unexpected(OpenError{OpenFailure::other, system_error_text(errno)});
    LogFile file(fd);
    // A directory opened read-only would pass; O_RDWR already refuses it,
    // but a FIFO or a device would not: only a regular file is a log.
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(OpenError{OpenFailure::other, system_error_text(errno)});
    if (!S_ISREG(status.st_mode)) return std::unexpected(OpenError{OpenFailure::other, "not a regular file"});
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::unexpected(OpenError{OpenFailure::in_use, {}});
        return std::unexpected(OpenError{OpenFailure::other, system_error_text(errno)});
    }
    if (auto held = lock_other_names(path, file.other_names_); !held) return std::unexpected(held.error());
    // Whoever holds the lock flushes the folder: the process that created
    // the file may have lost the lock to this one before it could.
    if (auto synced = sync_folder(path); !synced) {
        return std::unexpected(OpenError{OpenFailure::other, std::move(synced.error())});
    }
    return file;
}

std::expected<LogFile, std::string> LogFile::open_for_reading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    LogFile file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(system_error_text(errno));
    if (S_ISDIR(status.st_mode)) return std::unexpected(system_error_text(EISDIR));
    return file;
}

LogFile::LogFile(LogFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), other_names_(std::exchange(other.other_names_, {})) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        other_names_ = std::exchange(other.other_names_, {});
    }
    return *this;
}

LogFile::~LogFile() { close(); }

void LogFile::close() {
    if (handle_ >= 0) ::close(descriptor(handle_));
    handle_ = -1;
    for (const int name : other_names_) ::close(name);
    other_names_.clear();
}

std::expected<std::size_t, std::string> LogFile::read_at(std::uint64_t offset, std::span<char> into) const {
    for (;;) {
        const ssize_t got = ::pread(descriptor(handle_), into.data(), into.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(system_error_text(errno));
    }
}

void LogFile::inject_fault(Fault fault) { injected_fault() = std::move(fault); }

std::expected<void, std::string> LogFile::truncate(std::uint64_t size) {
    if (auto reason = refused(Call::truncate)) return std::unexpected(std::move(*reason));
    if (::ftruncate(descriptor(handle_), static_cast<off_t>(size)) != 0) return std::unexpected(system_error_text(errno));
    return sync_data();
}

std::expected<void, std::string> LogFile::append(std::string_view bytes) {
    if (auto reason = refused(Call::append)) return std::unexpected(std::move(*reason));
    while (!bytes.empty()) {
        const ssize_t n = ::write(descriptor(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::string> LogFile::sync_data() {
    if (auto reason = refused(Call::sync_data)) return std::unexpected(std::move(*reason));
    while (::fdatasync(descriptor(handle_)) != 0) {
        if (errno != EINTR) return std::unexpected(system_error_text(errno));
    }
    return {};
}

std::expected<std::uint64_t, std::string> LogFile::size() const {
    struct stat status {};
    if (::fstat(descriptor(handle_), &status) != 0) return std::unexpected(system_error_text(errno));
    return static_cast<std::uint64_t>(status.st_size);
}

std::expected<void, std::string> LogFile::still_at(const std::string& path, std::uint64_t size) const {
    struct stat open_file {};
    if (::fstat(descriptor(handle_), &open_file) != 0) return std::unexpected(system_error_text(errno));
    struct stat at_path {};
    if (::stat(path.c_str(), &at_path) != 0) {
        return std::unexpected("the file is no longer at its path (" + system_error_text(errno) + ")");
    }
    if (at_path.st_dev != open_file.st_dev || at_path.st_ino != open_file.st_ino) {
        return std::unexpected(std::string("another file has taken its path (renamed or copied over it)"));
    }
    if (open_file.st_nlink == 0) return std::unexpected(std::string("the file was removed"));
    const auto found = static_cast<std::uint64_t>(open_file.st_size);
    if (found != size) {
        return std::unexpected("the file is " + std::to_string(found) + " bytes, not the " + std::to_string(size) +
                               " written (cut, or written by another program)");
    }
    return {};
}

}  // namespace quillon::platform
