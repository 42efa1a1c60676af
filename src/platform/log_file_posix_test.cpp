// The audit log's file on POSIX: what the system shows of it.
#include "platform/log_file.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

// Runs LogFile against real files in the test's temporary directory and checks the results from
// outside, through stat, a second open, a read-back or a change made behind the writer's back.
// Each test clears its path before it opens anything, so what an aborted run left there cannot
// decide the outcome. The fault hook is shared by the whole process, so the one test that sets it
// does so through a guard object.
TEST(LogFile, ANewFileIsTheOwnersAloneWhateverTheUmask) {
    const std::string path = ::testing::TempDir() + "quillon-log-file-mode";
    std::remove(path.c_str());
    // With no mask the mode asked for at creation shows unchanged. Under a mask of 077 even a file
    // created with 0666 would come out as 0600 and the check would prove nothing. The mask belongs
    // to the process, so it is put back before an assertion can leave the test.
    const mode_t saved = ::umask(0);
    auto file = LogFile::open_exclusive(path);
    ::umask(saved);
    ASSERT_TRUE(file) << file.error().reason;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    std::remove(path.c_str());
}

TEST(LogFile, AppendsReadsBackAndCuts) {
    const std::string path = ::testing::TempDir() + "quillon-log-file-append";
    std::remove(path.c_str());
    auto file = LogFile::open_exclusive(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->append("one\ntwo"));
    ASSERT_TRUE(file->sync_data());
    // Keeps "one\n" and drops "two". The next append must land at byte 4; written at the old
    // position, 7, it would leave a gap of zero bytes.
    ASSERT_TRUE(file->truncate(4));
    ASSERT_TRUE(file->append("three\n"));
    char buffer[32] = {};
    const auto got = file->read_at(0, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, *got), "one\nthree\n");
    // A second writer is refused while the first holds the file; a reader is not.
    const auto second = LogFile::open_exclusive(path);
    // Must be an ASSERT: error() may only be called on a result that holds no value.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LogFile::OpenFailure::in_use);
    EXPECT_TRUE(LogFile::open_for_reading(path));
    std::remove(path.c_str());
}

// The test's fault, taken away again whatever the test does.
class InjectedFault {
public:
    explicit InjectedFault(LogFile::Fault fault) { LogFile::inject_fault(std::move(fault)); }
    // An empty function takes the fault away, also when a failed ASSERT returns early from the
    // test.
    ~InjectedFault() { LogFile::inject_fault({}); }
    // A copy's destructor would clear the fault while the first guard still counts on it.
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;
};

TEST(LogFile, EveryOpenFlushesTheFolderWhoeverCreatedTheFile) {
    const std::string path = ::testing::TempDir() + "quillon-log-file-folder";
    struct Case {
        const char* name;
        bool exists;  // made by another process, which may have lost the lock before its own flush
    };
    for (const Case& c : {Case{"a file this open creates", false}, Case{"a file that was there", true}}) {
        std::remove(path.c_str());
        if (c.exists) std::ofstream(path).put('\n');
        int folder_flushes = 0;
        {
            // Returning nullopt refuses nothing, so the hook only counts. It holds a reference to
            // folder_flushes, which is declared outside the block and so outlives the guard.
            const InjectedFault counted([&](LogFile::Call call) -> std::optional<std::string> {
                if (call == LogFile::Call::sync_folder) ++folder_flushes;
                return std::nullopt;
            });
            auto file = LogFile::open_exclusive(path);
            ASSERT_TRUE(file) << c.name << ": " << file.error().reason;
        }
        EXPECT_EQ(folder_flushes, 1) << c.name;
    }
    std::remove(path.c_str());
}

// What may happen to the log under a running writer, and what it is told.
TEST(LogFile, StillAtSaysWhatBecameOfTheFileAtItsPath) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "quillon-log-file-still-at";
    const std::string path = (folder / "alerts.jsonl").string();
    const auto write = [](const fs::path& to, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next step renames it.
        std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string reason;  // empty: still the file
    };
    const std::vector<Case> cases = {
        {"left alone", [] {}, ""},
        {"removed", [&] { fs::remove(path); }, "the file is no longer at its path (No such file or directory)"},
        {"its folder removed", [&] { fs::remove_all(folder); },
         "the file is no longer at its path (No such file or directory)"},
        {"renamed away", [&] { fs::rename(path, folder / "alerts.1"); },
         "the file is no longer at its path (No such file or directory)"},
        {"a copy renamed over it",
         [&] {
             // The copy has the same bytes and the same length as the log, so only the file's
             // identity can tell them apart.
             write(folder / "copy", "one\n");
             fs::rename(folder / "copy", path);
         },
         "another file has taken its path (renamed or copied over it)"},
        {"cut to nothing", [&] { fs::resize_file(path, 0); },
         "the file is 0 bytes, not the 4 written (cut, or written by another program)"},
        {"written by another program", [&] { std::ofstream(path, std::ios::app) << "two\n"; },
         "the file is 8 bytes, not the 4 written (cut, or written by another program)"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new folder, since the one before may have removed, renamed or
        // replaced what was in it.
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto file = LogFile::open_exclusive(path);
        ASSERT_TRUE(file) << c.name;
        ASSERT_TRUE(file->append("one\n"));
        c.change();
        // 4 is the length of "one\n", all that this writer has appended.
        const auto placed = file->still_at(path, 4);
        EXPECT_EQ(placed ? std::string() : placed.error(), c.reason) << c.name;
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillon::platform
