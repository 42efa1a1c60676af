// The POSIX platform layer on real descriptors: standard input swapped for a
// pipe, a closed descriptor or a non-blocking one, as a parent might leave it.
#include "platform.hpp"

#include <array>
#include <chrono>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

using namespace std::chrono_literals;

// Puts something else in place of standard input for one test, and restores
// the original afterwards.
class StandardInput : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ::dup(STDIN_FILENO);
        ASSERT_GE(saved_, 0);
    }
    void TearDown() override {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        for (int fd : pipe_) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Standard input becomes the read end of a new pipe; returns the write end.
    int input_from_pipe() {
        EXPECT_EQ(::pipe(pipe_.data()), 0);
        EXPECT_EQ(::dup2(pipe_[0], STDIN_FILENO), STDIN_FILENO);
        return pipe_[1];
    }
    void make_input_non_blocking() { ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK); }
    void close_input() { ::close(STDIN_FILENO); }

    // Reads once through the platform layer: the text read, or the error's message.
    std::string read_once() {
        std::array<char, 16> buffer{};
        const auto got = read_input(buffer);
        if (!got) return "error: " + got.error().message;
        return std::string(buffer.data(), *got);
    }

private:
    int saved_ = -1;
    std::array<int, 2> pipe_{-1, -1};
};

TEST_F(StandardInput, AClosedInputReadsAsEnded) {
    close_input();
    EXPECT_EQ(read_once(), "");
}

TEST_F(StandardInput, ANonBlockingInputIsWaitedOn) {
    const int writer = input_from_pipe();
    make_input_non_blocking();
    std::thread later([writer] {
        std::this_thread::sleep_for(100ms);
        (void)::write(writer, "ab", 2);
    });
    EXPECT_EQ(read_once(), "ab");
    later.join();
}

void ignore_signal(int) {}

TEST_F(StandardInput, AnInterruptedReadIsRetried) {
    const int writer = input_from_pipe();
    // Without SA_RESTART the blocked read() returns EINTR when the signal lands.
    struct sigaction interrupting {};
    interrupting.sa_handler = ignore_signal;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);
    const pthread_t reader = ::pthread_self();
    std::thread interrupter([reader, writer] {
        std::this_thread::sleep_for(100ms);
        ::pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(100ms);
        (void)::write(writer, "ok", 2);
    });
    EXPECT_EQ(read_once(), "ok");
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace quillon::platform
