// The Windows platform layer: the console's UTF-16 rules on strings, and the
// standard streams swapped for pipes, as a parent process would hand them over.
#include "platform/platform.hpp"

#include <winsock2.h>
#include <windows.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "platform/utf16.hpp"

namespace quillon::platform {
namespace {

TEST(Utf16Decoder, JoinsPairsEvenAcrossReadsAndRefusesUnpairedSurrogates) {
    struct Case {
        const char* name;
        std::u16string first, second;
        bool ok;
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII", u"{\"id\":1}\r\n", u"", true, "{\"id\":1}\r\n"},
        {"BMP", u"\u03A3\u20B9", u"", true, "\xCE\xA3\xE2\x82\xB9"},
        {"pair in one read", u"\xD83D\xDE00", u"", true, "\xF0\x9F\x98\x80"},
        {"pair split over two reads", u"a\xD83D", u"\xDE00" "b", true, "a\xF0\x9F\x98\x80" "b"},
        {"low surrogate alone", u"a\xDE00", u"", false, ""},
        {"high surrogate then a letter", u"\xD83D" "a", u"", false, ""},
        {"high surrogate then a high one", u"\xD83D", u"\xD83D", false, ""},
    };
    for (const Case& c : cases) {
        Utf16Decoder decoder;
        std::string out;
        const bool ok = decoder.feed(c.first, out) && decoder.feed(c.second, out);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, c.utf8) << c.name;
            EXPECT_FALSE(decoder.unfinished()) << c.name;
        }
    }
    Utf16Decoder waiting;
    std::string out;
    ASSERT_TRUE(waiting.feed(u"\xD83D", out));
    EXPECT_TRUE(waiting.unfinished()) << "a high surrogate at the end of input is unpaired";
}

TEST(ProgramName, IsTheBareNameWhateverThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Quillon\\quillon.exe", "quillon"},
        {"quillon.EXE", "quillon"},
        {"Z:/work/build/quillon.exe", "quillon"},
        {"quillon", "quillon"},
        {".exe", ".exe"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(bare_program_name(path), name) << path;
}

// An unpaired surrogate must reach the command line as bytes it refuses
// (CommandLine.RejectedLinesExitTwoWithAUsageReport has them), never
// as U+FFFD, a text nobody typed. Wine rewrites such an argument before a
// program started from Linux sees it, so the words are given here.
TEST(CommandLine, AWordKeepsEveryUnitAndAnUnpairedSurrogateIsNotUtf8) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"delhi", "delhi"},
        {u"\u03A3\u20B9", "\xCE\xA3\xE2\x82\xB9"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},                // a pair is one character
        {u"Sol\xD800" "ar", "Sol\xED\xA0\x80" "ar"},             // a high surrogate alone
        {u"a\xDFFF", "a\xED\xBF\xBF"},                        // a low surrogate alone
        {u"\xD83D", "\xED\xA0\xBD"},                           // a high surrogate at the end
        {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},         // a pair in the wrong order
        {u"\xD83D\xD83D\xDE00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},  // a high one alone, then a pair
    };
    for (const auto& [units, bytes] : cases) EXPECT_EQ(command_line_word(units), bytes) << bytes;
}

TEST(CommandLine, IsReadAsUnicodeNotThroughTheCodePage) {
    // This test binary's own command line: whatever Wine or Windows passed, the
    // first word is the bare program name.
    const auto args = command_line(0, nullptr);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "quillon_tests");
}

TEST(AcceptErrors, AClientThatResetIsPassedOverAndAShortageWaitedOut) {
    EXPECT_EQ(recovery_after_accept_error(WSAECONNRESET), AcceptRecovery::accept_again);
    EXPECT_EQ(recovery_after_accept_error(WSAECONNABORTED), AcceptRecovery::accept_again);
    EXPECT_EQ(recovery_after_accept_error(ERROR_NETNAME_DELETED), AcceptRecovery::accept_again);
    EXPECT_EQ(recovery_after_accept_error(ERROR_UNEXP_NET_ERR), AcceptRecovery::accept_again);
    EXPECT_EQ(recovery_after_accept_error(WSAENOBUFS), AcceptRecovery::pause_then_accept);
    EXPECT_EQ(recovery_after_accept_error(WSAEMFILE), AcceptRecovery::pause_then_accept);
    EXPECT_EQ(recovery_after_accept_error(WSAENOTSOCK), AcceptRecovery::stop);
    // errno values are not Windows codes: EMFILE (24) must not read as a shortage.
    EXPECT_EQ(recovery_after_accept_error(24), AcceptRecovery::stop);
}

TEST(ListenerOption, KeepsOthersOffThePort) {
    const SocketOption option = listener_address_option();
    EXPECT_EQ(option.level, SOL_SOCKET);
    EXPECT_EQ(option.name, SO_EXCLUSIVEADDRUSE);
    EXPECT_EQ(option.value, 1);
}

// Puts a pipe in place of one standard handle for one test.
class StandardHandle : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& [id, saved] : saved_) {
            if (saved != nullptr) SetStdHandle(id, saved);
        }
        for (HANDLE h : opened_) CloseHandle(h);
    }
    // The standard handle `id` becomes one end of a new pipe; returns the other end.
    HANDLE pipe_for(DWORD id) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
        saved_[id == STD_INPUT_HANDLE ? 0 : 1] = {id, GetStdHandle(id)};
        const bool input = id == STD_INPUT_HANDLE;
        SetStdHandle(id, input ? read_end : write_end);
        opened_.push_back(input ? read_end : write_end);
        return input ? write_end : read_end;
    }
    static void close(HANDLE h) { CloseHandle(h); }

private:
    std::array<std::pair<DWORD, HANDLE>, 2> saved_{};
    std::vector<HANDLE> opened_;
};

TEST_F(StandardHandle, OutputIsBinaryAndAClosedReaderIsQuiet) {
    HANDLE reader = pipe_for(STD_OUTPUT_HANDLE);
    ASSERT_EQ(write_all(Stream::output, "a\nb\n").status, WriteStatus::ok);
    std::array<char, 16> got{};
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(reader, got.data(), static_cast<DWORD>(got.size()), &count, nullptr));
    EXPECT_EQ(std::string(got.data(), count), "a\nb\n") << "no CR before each LF";
    close(reader);
    EXPECT_EQ(write_all(Stream::output, "late\n").status, WriteStatus::reader_gone);
}

TEST_F(StandardHandle, InputIsBinaryAndAClosedWriterIsTheEnd) {
    HANDLE writer = pipe_for(STD_INPUT_HANDLE);
    const std::string sent = "a\r\n\x1A" "b\n";
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(writer, sent.data(), static_cast<DWORD>(sent.size()), &count, nullptr));
    close(writer);
    std::string received;
    std::array<char, 3> buffer{};
    for (;;) {
        const auto got = read_input(buffer);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        if (*got == 0) break;
        received.append(buffer.data(), *got);
    }
    EXPECT_EQ(received, sent) << "CR LF and Ctrl+Z arrive as sent";
}

TEST_F(StandardHandle, AMissingInputIsTheNullDeviceAndReadsAsEnded) {
    (void)pipe_for(STD_INPUT_HANDLE);  // saves the handle to restore
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    guard_standard_streams();
    HANDLE filled = GetStdHandle(STD_INPUT_HANDLE);
    ASSERT_NE(filled, nullptr);
    ASSERT_NE(filled, INVALID_HANDLE_VALUE);
    std::array<char, 4> buffer{};
    const auto got = read_input(buffer);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, 0u);
    CloseHandle(filled);
}

TEST(StandardStreams, AWindowsErrorIsDescribedInWindowsTerms) {
    // A write to a handle that has been closed fails with the system's text,
    // not an errno text and not a number.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, read_end);  // a read-only end: writing is refused
    const WriteResult result = write_all(Stream::error, "x");
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(read_end);
    CloseHandle(write_end);
    EXPECT_EQ(result.status, WriteStatus::failed);
    EXPECT_FALSE(result.failure.empty());
    EXPECT_EQ(result.failure.find("Windows error"), std::string::npos) << result.failure;
}

}  // namespace
}  // namespace quillon::platform
