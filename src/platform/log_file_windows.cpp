// The audit log's file on Windows. One writer at a time is the share mode's
// work: the writer shares the file for reading only, so a second writer's
// open fails with a sharing violation while a reader (audit verify) still
// gets in; the same share mode keeps every other program from deleting,
// renaming or writing the file while it is open. The folder is not flushed:
// Windows offers no flush of a folder to a program without backup rights,
// and NTFS journals the new name itself.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/log_file.hpp"
#include "platform/platform.hpp"

namespace quillon::platform {
namespace {

// Wraps one Win32 file handle in a movable LogFile that opens, reads, appends, cuts, flushes and
// checks that a path still names the open file. Failures come back as values, mostly with the
// system's text. Append, truncate and sync_data first ask a process-wide injected fault, which can
// refuse them before the system is called. Append and truncate work through the handle's single
// file pointer, so each sets it before use; read_at carries its own offset.
std::string text_of(DWORD error) { return system_error_text(static_cast<int>(error)); }

// handle_ keeps the HANDLE as an integer. INVALID_HANDLE_VALUE is -1 in that form, so -1 stands
// for no open file throughout the class.
HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// One function object for the whole process, made on first use. No lock covers it, so set it while
// no other thread is inside a LogFile call.
LogFile::Fault& injected_fault() {
    static LogFile::Fault fault;
    return fault;
}

std::optional<std::string> refused(LogFile::Call call) {
    // Calling an empty std::function throws, so having no fault set must be tested first.
    if (!injected_fault()) return std::nullopt;
    return injected_fault()(call);
}

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    // The first call only counts UTF-16 units, the second fills them in. The length is passed
    // explicitly, so no terminator is counted; the wstring supplies its own.
    std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()));
    return out;
}

std::expected<HANDLE, DWORD> open_handle(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    // Null security attributes keep child processes from inheriting the handle, and with it the
    // hold on the file.
    HANDLE handle = CreateFileW(wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(GetLastError());
    return handle;
}

}  // namespace

std::expected<LogFile, LogFile::OpenError> LogFile::open_exclusive(const std::string& path) {
    // OPEN_ALWAYS creates a missing file and leaves the contents of an existing one as they are.
    auto handle = open_handle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    if (!handle) {
        if (handle.error() == ERROR_SHARING_VIOLATION || handle.error() == ERROR_LOCK_VIOLATION) {
            return std::unexpected(OpenError{OpenFailure::in_use, {}});
        }
        return std::unexpected(OpenError{OpenFailure::other, text_of(handle.error())});
    }
    // Owned from here on, so the early return below closes the handle through the destructor.
    LogFile file(reinterpret_cast<std::intptr_t>(*handle));
    // CreateFileW also opens devices and pipes, which have no end to append at or cut.
    if (GetFileType(*handle) != FILE_TYPE_DISK) {
        return std::unexpected(OpenError{OpenFailure::other, "not a regular file"});
    }
    return file;
}

std::expected<LogFile, std::string> LogFile::open_for_reading(const std::string& path) {
    // The reader must share writing, because a running writer already holds write access; without
    // it this open would fail with a sharing violation.
    auto handle = open_handle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!handle) return std::unexpected(text_of(handle.error()));
    return LogFile(reinterpret_cast<std::intptr_t>(*handle));
}

LogFile::LogFile(LogFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    // Without this test a move onto itself would close the file and keep -1.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

LogFile::~LogFile() { close(); }

void LogFile::close() {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = -1;
}

std::expected<std::size_t, std::string> LogFile::read_at(std::uint64_t offset, std::span<char> into) const {
    OVERLAPPED at{};
    // The 64-bit offset goes in as two halves: 5 GiB, 0x140000000, becomes OffsetHigh 1 and Offset
    // 0x40000000.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // At most 1 GiB is asked for at once, so with a larger span a short count need not mean the
    // end of the file.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1U << 30));
    if (ReadFile(handle_of(handle_), into.data(), size, &got, &at)) return got;
    const DWORD error = GetLastError();
    // With an OVERLAPPED offset, a read at or past the end fails with this code; callers get a
    // count of 0 instead.
    if (error == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(text_of(error));
}

void LogFile::inject_fault(Fault fault) { injected_fault() = std::move(fault); }

std::expected<void, std::string> LogFile::truncate(std::uint64_t size) {
    if (auto reason = refused(Call::truncate)) return std::unexpected(std::move(*reason));
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the file pointer, so the pointer must be moved first.
    if (!SetFilePointerEx(handle_of(handle_), to, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_of(handle_))) {
        return std::unexpected(text_of(GetLastError()));
    }
    // The cut counts as done only once flushed. sync_data asks the injected fault again, so this
    // can fail with the file already cut.
    return sync_data();
}

std::expected<void, std::string> LogFile::append(std::string_view bytes) {
    if (auto reason = refused(Call::append)) return std::unexpected(std::move(*reason));
    LARGE_INTEGER none{};
    // Reads and cuts move the pointer, so it is set to the end for each append.
    if (!SetFilePointerEx(handle_of(handle_), none, nullptr, FILE_END)) return std::unexpected(text_of(GetLastError()));
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so 3 GiB goes out as at least three writes. If a later
        // one fails, the bytes already written stay in the file.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(text_of(GetLastError()));
        }
        // Without this, a write that succeeds with no bytes would repeat for ever.
        if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<void, std::string> LogFile::sync_data() {
    if (auto reason = refused(Call::sync_data)) return std::unexpected(std::move(*reason));
    // FlushFileBuffers needs write access, so this fails on a file from open_for_reading.
    if (!FlushFileBuffers(handle_of(handle_))) return std::unexpected(text_of(GetLastError()));
    return {};
}

std::expected<std::uint64_t, std::string> LogFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(handle_), &size)) return std::unexpected(text_of(GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, std::string> LogFile::still_at(const std::string& path, std::uint64_t size) const {
    BY_HANDLE_FILE_INFORMATION open_file{};
    if (!GetFileInformationByHandle(handle_of(handle_), &open_file)) return std::unexpected(text_of(GetLastError()));
    // No access asked, so the writer's share mode does not keep this open
    // out; it shares everything the writer's handle holds.
    auto at_path = open_handle(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (!at_path) return std::unexpected("the file is no longer at its path (" + text_of(at_path.error()) + ")");
    BY_HANDLE_FILE_INFORMATION named{};
    const bool known = GetFileInformationByHandle(*at_path, &named) != 0;
    // Read before CloseHandle, which may replace the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(*at_path);
    if (!known) return std::unexpected(text_of(error));
    // Volume serial number and file index together identify a file whatever its name. They are
    // compared before the size, so a copy of equal length is still found out.
    if (named.dwVolumeSerialNumber != open_file.dwVolumeSerialNumber ||
        named.nFileIndexHigh != open_file.nFileIndexHigh || named.nFileIndexLow != open_file.nFileIndexLow) {
        return std::unexpected(std::string("another file has taken its path (renamed or copied over it)"));
    }
    if (open_file.nNumberOfLinks == 0) return std::unexpected(std::string("the file was removed"));
    const std::uint64_t found = (static_cast<std::uint64_t>(open_file.nFileSizeHigh) << 32) | open_file.nFileSizeLow;
    if (found != size) {
        return std::unexpected("the file is " + std::to_string(found) + " bytes, not the " + std::to_string(size) +
                               " written (cut, or written by another program)");
    }
    return {};
}

}  // namespace quillon::platform
