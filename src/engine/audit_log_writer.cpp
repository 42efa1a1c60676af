/*
 * Appends audit entries to a log file in batches and answers each caller once its entry is
 * flushed. append queues a line and its callback under mutex_; the flush thread swaps both out,
 * writes and syncs without the mutex, then calls back. A failed write or sync ends writing for
 * good and takes the unflushed entries off the attached spine.
 */
#include "audit_log_writer.hpp"

#include <utility>

#include <fmt/format.h>

namespace quillon {

std::expected<std::unique_ptr<AuditLogWriter>, Error> AuditLogWriter::open(
    const std::string& path, const std::function<void(const std::string&)>& warn) {
    auto file = platform::LogFile::open_exclusive(path);
    if (!file) {
        if (file.error().kind == platform::LogFile::OpenFailure::in_use) {
            return std::unexpected(Error::io(fmt::format("{} is in use by another process", path)));
        }
        return std::unexpected(Error::io(fmt::format("{}: {}", path, file.error().reason)));
    }
    // Scanned only after the exclusive open, so that the tail found here is still the file's end
    // when writing starts.
    auto scan = scan_audit_log(*file, path);
    if (!scan) return std::unexpected(std::move(scan.error()));
    if (scan->torn_bytes > 0) {
        if (auto cut = file->truncate(scan->whole_bytes); !cut) {
            return std::unexpected(Error::io(fmt::format("{}: {}", path, cut.error())));
        }
        if (warn) warn(torn_line_warning(path, scan->torn_bytes, true));
    }
    if (scan->missing_line_feed) {
        // Before any entry goes after it: otherwise the two would run together as one line.
        auto restored = file->append("\n");
        if (restored) restored = file->sync_data();
        if (!restored) return std::unexpected(Error::io(fmt::format("{}: {}", path, restored.error())));
        if (warn) warn(missing_line_feed_note(path, true));
    }
    return std::unique_ptr<AuditLogWriter>(new AuditLogWriter(std::move(*file), path, scan->tail));
}

// The three tails start equal and then part: with 10 entries in the log, three appends move tail_
// to 13 while durable_ stays at 10 until their flush; spine_start_ stays at 10. The thread starts
// in the body, once the members it reads are set.
AuditLogWriter::AuditLogWriter(platform::LogFile file, std::string path, AuditLogTail tail)
    : file_(std::move(file)), path_(std::move(path)), tail_(tail), durable_(tail), spine_start_(tail) {
    flusher_ = std::thread([this] { flush_loop(); });
}

AuditLogWriter::~AuditLogWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The join waits for the last batch and its callbacks, so whatever they use must outlive the
    // writer.
    flusher_.join();
}

void AuditLogWriter::attach(SharedCollection<AuditEntry> spine) { spine_ = std::move(spine); }

std::optional<Sha256Digest> AuditLogWriter::chain_before_spine() const {
    const std::lock_guard lock(mutex_);
    return spine_start_.chain_hash;
}

std::uint64_t AuditLogWriter::entries_on_disk() const {
    const std::lock_guard lock(mutex_);
    return durable_.entries;
}

std::expected<void, Error> AuditLogWriter::append(const AuditEntry& entry, std::string_view tender_id,
                                                  std::string_view recipient, OnDisk on_disk) {
    {
        const std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        const bool idle = batch_.empty();
        batch_.append(audit_log_line(tail_, entry, tender_id, recipient));
        // audit_log_line has just moved tail_ on to this entry, so the receipt must be read after
        // it.
        waiting_.push_back({std::move(on_disk), {tail_.entries, *tail_.entry_hash}});
        // The flush thread looks for more before it sleeps, so only the
        // first line of a batch needs to wake it.
        if (!idle) return {};
    }
    wake_.notify_one();
    return {};
}

void AuditLogWriter::flush_loop() {
    std::string writing;
    std::vector<Waiting> told;
    for (;;) {
        AuditLogTail written_tail;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !batch_.empty() || stopping_; });
            if (batch_.empty()) return;  // stopping, and nothing left to write
            writing.swap(batch_);
            told.swap(waiting_);
            // Taken under the same lock as the batch, because appends move tail_ on during the
            // flush.
            written_tail = tail_;
        }
        auto done = file_.append(writing);
        if (done) done = file_.sync_data();
        writing.clear();
        if (!done) {
            // From here append refuses, so batch_ stays empty and the thread sleeps until the
            // destructor stops it.
            fail(done.error(), std::move(told));
            told.clear();
            continue;
        }
        {
            const std::lock_guard lock(mutex_);
            durable_ = written_tail;
        }
        // Called without the mutex and after durable_ has moved, so a callback may ask
        // entries_on_disk and finds its own entry counted.
        for (Waiting& waiting : told) waiting.on_disk(waiting.receipt);
        told.clear();
    }
}

void AuditLogWriter::fail(const std::string& cause, std::vector<Waiting> waiting) {
    const Error failure = Error::io(fmt::format("audit log {}: {}", path_, cause));
    {
        // The spine first, as a dispatch takes them: nothing can be signed
        // between taking back the entries and refusing the next ones.
        std::optional<Locked<AuditEntry>> spine;
        // append runs with the spine lock held and then takes mutex_; the opposite order here
        // could deadlock.
        if (spine_) spine.emplace(spine_->lock());
        const std::lock_guard lock(mutex_);
        failure_ = failure;
        tail_ = durable_;
        batch_.clear();
        // Entries queued during the failed flush chain from ones that did not reach the disk, so
        // they fail too.
        for (Waiting& later : waiting_) waiting.push_back(std::move(later));
        waiting_.clear();
        // Keeps only this process's flushed entries: a log opened at 10 and durable to 12 leaves 2
        // in the spine. durable_ never falls below spine_start_, so the subtraction cannot wrap.
        if (spine) (*spine)->resize(static_cast<std::size_t>(durable_.entries - spine_start_.entries));
    }
    const std::expected<AuditLogReceipt, Error> failed = std::unexpected(failure);
    for (Waiting& tell : waiting) tell.on_disk(failed);
}

}  // namespace quillon
