#pragma once
// The audit log that a running process appends to: its entries reach stable
// storage before their dispatches are answered.
//
// Group commit: a dispatch appends its line to the batch in hand (in chain
// order, as it holds the spine lock) and leaves; one flush thread writes the
// whole batch, flushes it with one fdatasync, and then tells every dispatch
// of the batch. While it flushes, the next batch gathers. So concurrent
// dispatches share a flush, and no caller's thread (the HUD's event loop
// least of all) ever waits on the disk unless it chooses to.
//
// A write or flush that fails leaves the file's state unknown. The file is
// cut back to the length its last good flush covered, and that is flushed:
// after a failed writeback the system may keep the lost bytes readable and
// report the failure only once, so a restart would otherwise build on
// entries that were never on disk. Then every dispatch waiting on it fails,
// the chain goes back to the last entry known to be on disk, and every later
// append of the process fails with the same cause, until a restart checks
// the log again. The same failure, without the cut, when a flush finds that
// the path no longer names the file written or that its size is not what was
// written (removed, renamed over or cut under the process): the answers
// would vouch for entries that are not in the log at the path.
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "engine/audit/log.hpp"
#include "engine/core/engine.hpp"
#include "platform/log_file.hpp"

namespace quillon {

// Where an entry stands in the log once it is on disk.
struct AuditLogReceipt {
    std::uint64_t seq = 0;
    Sha256Digest entry_hash{};
};

namespace testing_support {
struct AuditLogWriterProbe;
}

class AuditLogWriter {
public:
    // Told once, from the flush thread, whether the entry reached stable
    // storage, and where it stands there.
    using OnDisk = std::function<void(const std::expected<AuditLogReceipt, Error>&)>;

    // How writing ended, told once to the reporter (report_failures_to).
    struct Failure {
        Error error;  // what every dispatch is refused with from then on: "audit log PATH: cause"
        // The cut back to the last flushed entry failed too: bytes that may
        // never reach the disk stay readable in the file, and a restart
        // would take them for entries. The process must not go on.
        bool unflushed_left = false;
    };
    using OnFailure = std::function<void(const Failure&)>;

    // Opens the log at `path` for this process alone, reads and checks it
    // whole, cuts off a torn last line (telling `warn` the warning line) and
    // starts the flush thread. The Error is what the program reports: a
    // fault "PATH:LINE: what is wrong" (the file unchanged), "PATH is in use
    // by another process", or "PATH: the system's reason".
    [[nodiscard]] static std::expected<std::unique_ptr<AuditLogWriter>, Error> open(
        const std::string& path, const std::function<void(const std::string&)>& warn);

    AuditLogWriter(const AuditLogWriter&) = delete;
    AuditLogWriter& operator=(const AuditLogWriter&) = delete;
    // Flushes what was appended, tells its dispatches, and stops the thread.
    ~AuditLogWriter();

    // The chain hash that the spine's first entry of this process follows:
    // the last entry on disk at the start, or after a failure (nothing for
    // an empty log).
    [[nodiscard]] std::optional<Sha256Digest> chain_before_spine() const;

    // Appends the entry (the spine's newest, not yet pushed) to the batch in
    // hand; `on_disk` is told later. Call with the spine lock held, so lines
    // go in chain order. An Error at once, `on_disk` untouched, once a
    // failure has ended writing.
    [[nodiscard]] std::expected<void, Error> append(const AuditEntry& entry, std::string_view tender_id,
                                                    std::string_view recipient, OnDisk on_disk);

    // Where the spine lives, so that a failure can take back the entries
    // that never reached the disk. Set once, before the first append.
    void attach(SharedCollection<AuditEntry> spine);

    // Who is told, once, that writing has ended: from the flush thread,
    // before any dispatch learns of it, or at once on this thread when the
    // opening already ended it. Set once, before the first append.
    void report_failures_to(OnFailure report);

    // Why writing ended (the system's reason, or what was found at the
    // path), or nothing while the log is sound.
    [[nodiscard]] std::optional<std::string> failure() const;

private:
    // The tests' look at how far the flushes have come (tests/support).
    friend struct testing_support::AuditLogWriterProbe;

    AuditLogWriter(platform::LogFile file, std::string path, AuditLogTail tail);
    // A dispatch whose entry is in the batch, and where that entry will stand.
    struct Waiting {
        OnDisk on_disk;
        AuditLogReceipt receipt;
    };

    void flush_loop();
    // A batch that was not written and flushed whole: its bytes cut off again.
    void lose(const std::string& cause, std::vector<Waiting> waiting);
    void fail(const std::string& cause, std::vector<Waiting> waiting, bool unflushed_left = false);

    platform::LogFile file_;
    const std::string path_;
    SharedCollection<AuditEntry> spine_;
    OnFailure report_;  // under mutex_
    // The file's length after the last good flush, which is what the writer
    // wrote; the flush thread's alone.
    std::uint64_t flushed_bytes_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    AuditLogTail tail_;           // after the last entry appended (on disk or not); under mutex_
    AuditLogTail durable_;        // after the last entry on disk; under mutex_
    AuditLogTail spine_start_;    // where this process's spine begins; under mutex_
    std::string batch_;             // lines appended, not yet written; under mutex_
    std::vector<Waiting> waiting_;  // their dispatches, in order; under mutex_
    std::optional<Error> failure_;  // under mutex_
    std::string failure_cause_;     // failure_ without "audit log PATH: "; under mutex_
    bool stopping_ = false;         // under mutex_
    std::thread flusher_;
};

}  // namespace quillon
