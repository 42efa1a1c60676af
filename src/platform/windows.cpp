// The platform layer on Windows (10 and later; tested under Wine). Standard
// streams are moved as bytes through the system's handles, never through the
// C runtime's text mode; a console is the exception, as it speaks UTF-16.
#include "platform/platform.hpp"

#include <winsock2.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "platform/utf16.hpp"

namespace quillon::platform {
namespace {

DWORD handle_id(Stream stream) {
    switch (stream) {
        case Stream::input: return STD_INPUT_HANDLE;
        case Stream::output: return STD_OUTPUT_HANDLE;
        case Stream::error: return STD_ERROR_HANDLE;
    }
    return STD_ERROR_HANDLE;
}

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return usable(handle) && GetConsoleMode(handle, &mode) != 0;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(needed, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

// The system's own text for a Windows error code, as strerror gives on POSIX
// (errno values are not Windows codes, so never the C runtime's text).
std::string system_text(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = length == 0 ? std::string{} : to_utf8(std::wstring_view(text, length));
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    if (out.empty()) out = "Windows error " + std::to_string(error);
    return out;
}

// The reader has gone: Windows reports a closed pipe with the first two, Wine
// (from EPIPE) with the third.
bool reader_gone(DWORD error) {
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// A console takes UTF-16; UTF-8 written as bytes would depend on its code page.
WriteResult write_console(HANDLE console, std::string_view bytes) {
    std::wstring text;
    if (!bytes.empty()) {
        const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        text.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0)));
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), static_cast<int>(text.size()));
    }
    std::wstring_view rest = text;
    while (!rest.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 14));
        if (!WriteConsoleW(console, rest.data(), chunk, &written, nullptr)) return {WriteStatus::failed, system_text(GetLastError())};
        if (written == 0) return {WriteStatus::failed, "failed to write whole buffer"};
        rest.remove_prefix(written);
    }
    return {WriteStatus::ok, {}};
}

// Console input arrives as UTF-16 and may not fit the caller's buffer once
// converted: the rest waits here. Only the MCP loop reads standard input, on
// one thread, so one process-wide state serves.
struct ConsoleInput {
    std::string ready;
    Utf16Decoder decoder;
};

ConsoleInput& console_input() {
    static ConsoleInput input;
    return input;
}

constexpr wchar_t kCtrlZ = 0x1A;

std::expected<std::size_t, Error> read_console(HANDLE console, std::span<char> into) {
    ConsoleInput& input = console_input();
    while (input.ready.empty()) {
        std::array<wchar_t, 4096> units{};
        DWORD got = 0;
        // Ctrl+Z ends a read at once, as Enter does: on a console it is how
        // the user ends input.
        CONSOLE_READCONSOLE_CONTROL control{sizeof(CONSOLE_READCONSOLE_CONTROL), 0, 1UL << kCtrlZ, 0};
        if (!ReadConsoleW(console, units.data(), static_cast<DWORD>(units.size()), &got, &control)) {
            const DWORD error = GetLastError();
            // A console that has gone (its window or terminal closed) is the end of input.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE) return 0;
            return std::unexpected(Error::io(system_text(error)));
        }
        std::wstring_view text(units.data(), got);
        const auto ctrl_z = text.find(kCtrlZ);
        const bool ends = ctrl_z != std::wstring_view::npos;
        if (ends) text = text.substr(0, ctrl_z);
        std::u16string_view piece(reinterpret_cast<const char16_t*>(text.data()), text.size());
        if (!input.decoder.feed(piece, input.ready) || ((ends || got == 0) && input.decoder.unfinished()))
            return std::unexpected(Error::io(std::string(kUnpairedSurrogate)));
        if ((ends || got == 0) && input.ready.empty()) return 0;
        if (ends) break;
    }
    const std::size_t count = std::min(into.size(), input.ready.size());
    std::copy_n(input.ready.begin(), count, into.begin());
    input.ready.erase(0, count);
    return count;
}

}  // namespace

std::string system_error_text(int system_error) { return system_text(static_cast<DWORD>(system_error)); }

std::vector<std::string> command_line(int argc, char** argv) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (words == nullptr) {
        args.assign(argv, argv + argc);
    } else {
        for (int i = 0; i < count; ++i)
            args.push_back(command_line_word(reinterpret_cast<const char16_t*>(words[i])));
        LocalFree(words);
    }
    if (!args.empty()) args.front() = bare_program_name(args.front());
    return args;
}

void guard_standard_streams() {
    for (const Stream stream : {Stream::input, Stream::output, Stream::error}) {
        if (usable(GetStdHandle(handle_id(stream)))) continue;
        const DWORD access = stream == Stream::input ? GENERIC_READ : GENERIC_WRITE;
        HANDLE nul = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (usable(nul)) SetStdHandle(handle_id(stream), nul);
    }
    // Nothing here writes through the C runtime, but anything that ever does
    // must not turn LF into CR LF or stop reading at Ctrl+Z.
    for (const int fd : {0, 1, 2}) (void)_setmode(fd, _O_BINARY);
    for (const Stream stream : {Stream::output, Stream::error}) {
        HANDLE handle = GetStdHandle(handle_id(stream));
        DWORD mode = 0;
        if (usable(handle) && GetConsoleMode(handle, &mode)) {
            SetConsoleOutputCP(CP_UTF8);
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
}

// Windows has no SIGPIPE: a write to a closed pipe already fails with an error.
void ignore_broken_pipe() {}

void map_large_blocks_alone() {}

// _isatty answers for any character device (NUL included) and with 64, not 1.
bool is_terminal(Stream stream) { return is_console(GetStdHandle(handle_id(stream))); }

WriteResult write_all(Stream stream, std::string_view bytes) {
    HANDLE handle = GetStdHandle(handle_id(stream));
    if (!usable(handle)) return {WriteStatus::failed, system_text(ERROR_INVALID_HANDLE)};
    if (is_console(handle)) return write_console(handle, bytes);
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            const DWORD error = GetLastError();
            if (reader_gone(error)) return {WriteStatus::reader_gone, {}};
            return {WriteStatus::failed, system_text(error)};
        }
        if (written == 0) return {WriteStatus::failed, "failed to write whole buffer"};
        bytes.remove_prefix(written);
    }
    return {WriteStatus::ok, {}};
}

std::expected<std::size_t, Error> read_input(std::span<char> into) {
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(handle)) return 0;
    if (is_console(handle)) return read_console(handle, into);
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1U << 30));
    if (ReadFile(handle, into.data(), size, &got, nullptr)) return got;
    const DWORD error = GetLastError();
    // A writer that has closed its end is the end of input, as on POSIX.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE) return 0;
    return std::unexpected(Error::io(system_text(error)));
}

std::expected<InputFile, Error> InputFile::open(const std::string& path) {
    // The path's own UTF-16 form: the ANSI calls would read it in the code page.
    std::wstring wide;
    if (!path.empty()) {
        const int size = static_cast<int>(std::min<std::size_t>(path.size(), INT_MAX));
        const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
        if (needed <= 0) return std::unexpected(Error::io(system_text(GetLastError())));
        wide.resize(static_cast<std::size_t>(needed));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), needed);
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (!usable(handle)) return std::unexpected(Error::io(system_text(GetLastError())));
    return InputFile(static_cast<long long>(reinterpret_cast<std::intptr_t>(handle)));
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
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_)));
    handle_ = kClosed;
}

std::expected<std::size_t, Error> InputFile::read(std::span<char> into) {
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1U << 30));
    if (ReadFile(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_)), into.data(), size, &got, nullptr)) {
        return got;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(Error::io(system_text(error)));
}

std::expected<std::uint64_t, Error> InputFile::size() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_)), &size)) {
        return std::unexpected(Error::io(system_text(GetLastError())));
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<std::size_t, Error> InputFile::read_at(std::uint64_t offset, std::span<char> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        // An offset in the OVERLAPPED structure reads there on a handle opened
        // for plain reads too, and the call still waits for the bytes.
        OVERLAPPED at{};
        const std::uint64_t from = offset + done;
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, 1U << 30));
        if (!ReadFile(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_)), into.data() + done, size, &got,
                      &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            return std::unexpected(Error::io(system_text(error)));
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Large pages on Windows need a privilege that a user's program does not
// hold; small ones it is.
void prefer_large_pages(void*, std::size_t) {}

std::size_t large_page_block_bytes(std::size_t bytes) { return bytes; }

// SO_REUSEADDR on Windows lets another socket bind a port that is in use;
// this one also keeps others off ours.
SocketOption listener_address_option() { return {SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1}; }

// Sockets are handles without a per-process limit: only memory bounds them,
// and the accept loop's pause after WSAENOBUFS covers that.
std::optional<std::size_t> open_descriptor_limit() { return std::nullopt; }

AcceptRecovery recovery_after_accept_error(int system_error) {
    switch (system_error) {
        case WSAEMFILE:
        case WSAENOBUFS:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return AcceptRecovery::pause_then_accept;
        // A client that reset or abandoned its connection before (or while)
        // it was accepted; AcceptEx reports some of these as Windows codes
        // (Wine: ERROR_UNEXP_NET_ERR for a reset one, which ended the server).
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETRESET:
        case WSAEINTR:
        case WSAEWOULDBLOCK:
        case WSAENETDOWN:
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAEHOSTDOWN:
        case WSAETIMEDOUT:
        case ERROR_NETNAME_DELETED:
        case ERROR_CONNECTION_ABORTED:
        case ERROR_SEM_TIMEOUT:
        case ERROR_UNEXP_NET_ERR:
            return AcceptRecovery::accept_again;
        default:
            return AcceptRecovery::stop;
    }
}

}  // namespace quillon::platform
