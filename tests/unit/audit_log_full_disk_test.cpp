// Under ThreadSanitizer (tests/CMakeLists.txt): the flush thread meeting a full disk.
// tsan: LogFileDeathTest.*
// A failed write of the audit log, with a file-size limit standing in for a
// full disk. POSIX only: Windows has no such limit (its program is checked
// against a full disk end to end where Wine allows).
#ifndef _WIN32
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "engine/audit/dispatch.hpp"
#include "engine/audit/log.hpp"
#include "engine/audit/log_writer.hpp"
#include "support/spine.hpp"

namespace quillon {
namespace {

// Ends the death test's child with a report when a check fails.
void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

// Dispatches into a log at `path` until a write fails, checks what a
// failure must leave, and ends the process: status 0 when every check held.
// (The report comes from the flush thread before the dispatch it fails
// returns, so `reports` is read after it.)
[[noreturn]] void dispatch_until_full(const std::string& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto engine = make_engine();
    auto writer = AuditLogWriter::open(path, {});
    require(writer.has_value(), "the log opens");
    (*writer)->attach(engine->audit_spine);
    int reports = 0;
    (*writer)->report_failures_to([&reports](const AuditLogWriter::Failure&) { ++reports; });
    engine->audit_log = std::move(*writer);
    std::size_t answered = 0;
    std::string failure;
    for (int i = 0; i < 5 && failure.empty(); ++i) {
        auto result = dispatch_alert(*engine, "GEM/2026/B/89410", "+919876543210");
        if (result) {
            ++answered;
        } else {
            failure = result.error().message;
        }
    }
    require(answered == 2, "two entries fit");
    require(failure == "audit log " + path + ": File too large", "the cause is named");
    require(testing_support::AuditLogWriterProbe::entries_on_disk(*engine->audit_log) == 2, "two entries on disk");
    // The third line went in up to the limit before the write failed; the
    // writer cut it off again, so the file holds whole entries only.
    const auto scan = scan_audit_log(*platform::LogFile::open_for_reading(path), path);
    require(scan && scan->tail.entries == 2 && scan->torn_bytes == 0, "no part of the third entry is left");
    require(engine->audit_spine->lock()->size() == 2, "the spine is back at the last entry on disk");
    const auto later = dispatch_alert(*engine, "CPPP/2026/IT/4412", "+919876543210");
    require(!later && later.error().message == failure, "a later dispatch fails the same way");
    require(engine->audit_spine->lock()->size() == 2, "and leaves the spine as it was");
    require(list_tenders(*engine->tenders).size() == 3, "reads go on");
    require(reports == 1, "the failure is reported once");
    std::exit(0);
}

// A file-size limit stands in for a full disk: the third entry's write goes
// past it. The dispatches run in a child of their own, as the limit holds for
// the whole process.
TEST(LogFileDeathTest, AFailedWriteTakesBackTheSpineAndRefusesEveryLaterDispatch) {
    const std::string path = ::testing::TempDir() + "quillon-log-file-full";
    std::remove(path.c_str());
    EXPECT_EXIT(dispatch_until_full(path), ::testing::ExitedWithCode(0), "");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quillon
#endif
