#include "engine/audit/log_writer.hpp"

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

AuditLogWriter::AuditLogWriter(platform::LogFile file, std::string path, AuditLogTail tail)
    : file_(std::move(file)), path_(std::move(path)), tail_(tail), durable_(tail), spine_start_(tail) {
    // Taken once the opening is done with the file, whatever it cut or added.
    if (auto size = file_.size()) {
        flushed_bytes_ = *size;
    } else {
        failure_cause_ = std::move(size.error());
        failure_ = Error::io(fmt::format("audit log {}: {}", path_, failure_cause_));
    }
    flusher_ = std::thread([this] { flush_loop(); });
}

AuditLogWriter::~AuditLogWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    flusher_.join();
}

void AuditLogWriter::attach(SharedCollection<AuditEntry> spine) { spine_ = std::move(spine); }

void AuditLogWriter::report_failures_to(OnFailure report) {
    std::optional<Error> failed;
    {
        const std::lock_guard lock(mutex_);
        report_ = std::move(report);
        failed = failure_;
    }
    // Only the opening can have failed it yet.
    if (failed && report_) report_(Failure{*failed});
}

std::optional<Sha256Digest> AuditLogWriter::chain_before_spine() const {
    const std::lock_guard lock(mutex_);
    return spine_start_.chain_hash;
}

std::optional<std::string> AuditLogWriter::failure() const {
    const std::lock_guard lock(mutex_);
    if (!failure_) return std::nullopt;
    return failure_cause_;
}

std::expected<void, Error> AuditLogWriter::append(const AuditEntry& entry, std::string_view tender_id,
                                                  std::string_view recipient, OnDisk on_disk) {
    {
        const std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        const bool idle = batch_.empty();
        batch_.append(audit_log_line(tail_, entry, tender_id, recipient));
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
            written_tail = tail_;
        }
        const std::uint64_t written = flushed_bytes_ + writing.size();
        const auto write_and_flush = [&]() -> std::expected<void, std::string> {
            auto done = file_.append(writing);
            if (done) done = file_.sync_data();
            return done;
        };
        // The file is looked at before the write, so that nothing goes into
        // one that is no longer the log at the path (or into the start of
        // one cut under it), and again after the flush, so that nothing done
        // to it meanwhile escapes the answers. Nothing is cut then: what is
        // not the log is not the writer's to change.
        if (auto placed = file_.still_at(path_, flushed_bytes_); !placed) {
            fail(placed.error(), std::move(told));
        } else if (auto done = write_and_flush(); !done) {
            lose(done.error(), std::move(told));
        } else if (auto kept = file_.still_at(path_, written); !kept) {
            fail(kept.error(), std::move(told));
        } else {
            flushed_bytes_ = written;
            {
                const std::lock_guard lock(mutex_);
                durable_ = written_tail;
            }
            for (Waiting& waiting : told) waiting.on_disk(waiting.receipt);
        }
        told.clear();
        writing.clear();
    }
}

void AuditLogWriter::lose(const std::string& cause, std::vector<Waiting> waiting) {
    if (auto cut = file_.truncate(flushed_bytes_); !cut) {
        fail(fmt::format("{}; then cutting the file back to its last flushed entry failed too ({}), so it may "
                         "hold entries that are not on disk",
                         cause, cut.error()),
             std::move(waiting), true);
        return;
    }
    fail(cause, std::move(waiting));
}

void AuditLogWriter::fail(const std::string& cause, std::vector<Waiting> waiting, bool unflushed_left) {
    const Error failure = Error::io(fmt::format("audit log {}: {}", path_, cause));
    OnFailure report;
    bool first = false;
    {
        // The spine first, as a dispatch takes them: nothing can be signed
        // between taking back the entries and refusing the next ones.
        std::optional<Locked<AuditEntry>> spine;
        if (spine_) spine.emplace(spine_->lock());
        const std::lock_guard lock(mutex_);
        first = !failure_;
        failure_ = failure;
        failure_cause_ = cause;
        tail_ = durable_;
        batch_.clear();
        for (Waiting& later : waiting_) waiting.push_back(std::move(later));
        waiting_.clear();
        if (spine) (*spine)->resize(static_cast<std::size_t>(durable_.entries - spine_start_.entries));
        report = report_;
    }
    // Told before any dispatch, so that the operator hears of it no later
    // than a client does.
    if (report && first) report(Failure{failure, unflushed_left});
    const std::expected<AuditLogReceipt, Error> failed = std::unexpected(failure);
    for (Waiting& tell : waiting) tell.on_disk(failed);
}

}  // namespace quillon
