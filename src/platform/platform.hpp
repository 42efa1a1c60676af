#pragma once
// Every call the program makes into the operating system outside asio: the
// command line, the standard streams, terminal detection, the broken-pipe
// signal, reading standard input, the listener's address option and what a
// failed accept means. Only the implementation (posix.cpp; a port adds its
// own file beside it) includes a system header or reads errno, so nothing
// else changes when the system does.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quillon::platform {

// The three streams the process was started with.
enum class Stream { input, output, error };

// The command line as UTF-8 words, the program first. On POSIX these are
// argv's bytes unchanged; on Windows the UTF-16 command line converted (the
// ANSI argv loses every character outside its code page), with the program
// reduced to its bare name ("quillon", no directory and no ".exe"). Neither
// system's words need be well-formed: ill-formed bytes on POSIX, and on
// Windows an unpaired surrogate, which becomes bytes that are not UTF-8
// either, reach the caller as they are, to be refused where text is read.
[[nodiscard]] std::vector<std::string> command_line(int argc, char** argv);

// Started with a standard stream closed, the next file or socket the process
// opened would take its place and receive stray reads or writes; the null
// device fills each closed one. Streams carry bytes unchanged (no CR LF or
// end-of-file translation), and a console shows UTF-8 and colour sequences.
// Call before opening anything.
void guard_standard_streams();

// Makes a write to a closed pipe or socket fail with an error (reader_gone
// below) instead of ending the process.
void ignore_broken_pipe();

// Has the allocator map every block of large_page_block_bytes (below) on its
// own, as it does at first, rather than from its heaps once it has freed
// one: only a block mapped on its own can lie in whole large pages. Call
// before allocating much.
void map_large_blocks_alone();

// Whether the stream is a terminal.
[[nodiscard]] bool is_terminal(Stream stream);

enum class WriteStatus { ok, reader_gone, failed };

struct WriteResult {
    WriteStatus status;
    std::string failure;  // when failed: the system's text for it
};

// Writes every byte, retrying partial and interrupted writes and waiting on
// a stream that the parent process left non-blocking. A reader that has gone
// away is reported as reader_gone, never as a signal.
[[nodiscard]] WriteResult write_all(Stream stream, std::string_view bytes);

// Reads what standard input has, at most into.size() bytes, waiting until
// there is something: the count, 0 at end of input, or an Error with the
// system's text. Interrupted reads are retried, an input that the parent left
// non-blocking is waited on, and a standard input that is not open counts as
// ended.
[[nodiscard]] std::expected<std::size_t, Error> read_input(std::span<char> into);

// A file opened for reading, read from start to end in pieces, so that a
// large file never has to be in memory whole. Closed when it goes.
class InputFile {
public:
    // Opens the file at `path` (UTF-8). A failure's message is the system's
    // reason only ("No such file or directory"); the caller names the path.
    [[nodiscard]] static std::expected<InputFile, Error> open(const std::string& path);

    InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads the next bytes, at most into.size(): the count, 0 at the end of
    // the file, or an Error with the system's reason. Interrupted reads are retried.
    [[nodiscard]] std::expected<std::size_t, Error> read(std::span<char> into);

    // The file's size in bytes now, or an Error with the system's reason.
    [[nodiscard]] std::expected<std::uint64_t, Error> size();

    // Reads bytes from `offset` on, at most into.size(): the count, fewer
    // only at the end of the file (0 past it), or an Error with the system's
    // reason. Interrupted and partial reads are retried. Where read() goes on
    // from afterwards differs by system (Windows moves it, POSIX does not):
    // a caller reads a file one way or the other.
    [[nodiscard]] std::expected<std::size_t, Error> read_at(std::uint64_t offset, std::span<char> into);

private:
    static constexpr long long kClosed = -1;
    explicit InputFile(long long handle) : handle_(handle) {}
    void close();

    long long handle_;  // a descriptor on POSIX, a HANDLE's value on Windows
};

// Asks the system to back `bytes` bytes from `start`, a block of memory that
// is large and not yet touched, with large pages where it can: a loaded
// catalogue fills hundreds of megabytes at once, and a fault per small page
// would cost more than what is written there. Only a hint; nothing changes
// where the system has no such pages.
void prefer_large_pages(void* start, std::size_t bytes);

// The size to ask the allocator for, at least `bytes` and a few mebibytes,
// so that the block it gives can be backed by large pages from its first
// byte to its last: a block would otherwise start and end inside large
// pages and fill those with small ones, each a fault of its own. Asking for
// up to a kibibyte less gives the same. `bytes` itself where that cannot be
// arranged.
[[nodiscard]] std::size_t large_page_block_bytes(std::size_t bytes);

// The socket option a listener sets before it binds: a restart may take the
// port while the last run's closed connections linger, but a port that a live
// listener holds is refused. POSIX: SO_REUSEADDR; Windows: SO_EXCLUSIVEADDRUSE
// (its SO_REUSEADDR would let two listeners share the port).
struct SocketOption {
    int level;
    int name;
    int value;
};
[[nodiscard]] SocketOption listener_address_option();

// The process's soft limit on open descriptors as it stands now; nullopt when
// there is none or it cannot be read.
[[nodiscard]] std::optional<std::size_t> open_descriptor_limit();

// The system's own text for one of its error codes (errno on POSIX; a
// Windows or Winsock code on Windows, in UTF-8 whatever the code page).
[[nodiscard]] std::string system_error_text(int system_error);

// What an accept loop does after accept() failed with this system error
// number (errno on POSIX, a Winsock or Windows error code on Windows). Errors that concern one connection are passed
// over; a passing shortage of descriptors, buffers or memory is waited out
// briefly rather than spun on; anything else is the listener's own failure.
enum class AcceptRecovery { accept_again, pause_then_accept, stop };

[[nodiscard]] AcceptRecovery recovery_after_accept_error(int system_error);

}  // namespace quillon::platform
