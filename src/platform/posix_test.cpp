// The POSIX platform layer on real descriptors: standard input swapped for a
// pipe, a closed descriptor or a non-blocking one, as a parent might leave it.
#include "platform/platform.hpp"

#include <array>
#include <cerrno>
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

// accept(2) reports the network's troubles with a pending connection as its
// own errors, to be retried; only a fault of the listener stops the loop.
TEST(AcceptErrors, OnlyTheListenersOwnFaultsStopTheLoop) {
    struct Case {
        int error;
        AcceptRecovery recovery;
    };
    const std::array cases = {
        Case{ECONNABORTED, AcceptRecovery::accept_again}, Case{EOPNOTSUPP, AcceptRecovery::accept_again},
        Case{EPROTO, AcceptRecovery::accept_again},       Case{ENETUNREACH, AcceptRecovery::accept_again},
        Case{EINTR, AcceptRecovery::accept_again},        Case{EMFILE, AcceptRecovery::pause_then_accept},
        Case{ENFILE, AcceptRecovery::pause_then_accept},  Case{ENOBUFS, AcceptRecovery::pause_then_accept},
        Case{EBADF, AcceptRecovery::stop},                Case{EINVAL, AcceptRecovery::stop},
    };
    for (const Case& c : cases) EXPECT_EQ(recovery_after_accept_error(c.error), c.recovery) << "errno " << c.error;
}

}  // namespace
}  // namespace quillon::platform
