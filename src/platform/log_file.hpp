#pragma once
// A file that one process appends to and makes durable: the audit log. Each
// system's calls live in log_file_posix.cpp or log_file_windows.cpp; both
// report failures with the system's own text.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quillon::platform {

class LogFile {
public:
    enum class OpenFailure {
        in_use,  // another process holds the file open for writing
        other,   // the system's reason is in the text
    };
    struct OpenError {
        OpenFailure kind;
        std::string reason;  // the system's text
    };

    // Opens `path` for reading and appending, creating it when it does not
    // exist: owner-only (0600) on POSIX. Creates no folders. Only one
    // process at a time holds a file this way: POSIX takes an exclusive
    // flock(2), Windows shares the file for reading alone. A reader that
    // takes no lock (open_for_reading) is let in. On POSIX the folder is
    // flushed once the lock is held, whoever created the file: a process
    // that created it may lose the lock to another before it flushes, and
    // the name must survive a crash as the entries written under it do.
    [[nodiscard]] static std::expected<LogFile, OpenError> open_exclusive(const std::string& path);

    // Opens an existing file for reading only, taking no lock.
    [[nodiscard]] static std::expected<LogFile, std::string> open_for_reading(const std::string& path);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Reads from `offset` up to into.size() bytes: the count, 0 at the end.
    [[nodiscard]] std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<char> into) const;

    // Cuts the file to `size` bytes and flushes that to stable storage.
    [[nodiscard]] std::expected<void, std::string> truncate(std::uint64_t size);

    // Writes every byte at the end of the file. A failure may leave part of
    // the bytes written.
    [[nodiscard]] std::expected<void, std::string> append(std::string_view bytes);

    // Flushes what was written to stable storage: fdatasync(2) on POSIX,
    // FlushFileBuffers on Windows.
    [[nodiscard]] std::expected<void, std::string> sync_data();

    // The file's size now.
    [[nodiscard]] std::expected<std::uint64_t, std::string> size() const;

    // Whether `path` still names this very file and the file is `size` bytes
    // long: an Error text saying what differs when it is not (removed,
    // replaced by another file, renamed away, cut or grown by someone else).
    // POSIX compares the device and inode of the descriptor and of the path
    // and checks the file still has a link; Windows compares the volume and
    // file id of the handle and of the path (there the share mode already
    // keeps others from deleting, renaming or writing the open file).
    [[nodiscard]] std::expected<void, std::string> still_at(const std::string& path, std::uint64_t size) const;

    // For tests alone; the program never sets it. A call that can fail the
    // way a disk fails it is first put to the fault, which may refuse it with
    // a reason of its own: the call is then not made at all, so a refused
    // sync_data leaves the written bytes readable but not flushed, as a
    // failed writeback does. truncate() is put as itself and then as the
    // sync_data it makes. Set before the files it is meant for are opened,
    // and cleared after they are closed (it is read without a lock).
    enum class Call { append, sync_data, truncate, sync_folder };
    using Fault = std::function<std::optional<std::string>(Call)>;
    static void inject_fault(Fault fault);

private:
    explicit LogFile(std::intptr_t handle) : handle_(handle) {}
    void close();

    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE's value
    // POSIX: descriptors of the same file under the other names an overlay
    // mount gives it, each holding the lock too (overlay_views.hpp).
    std::vector<int> other_names_;
};

}  // namespace quillon::platform
