// Under ThreadSanitizer (tests/CMakeLists.txt): the server's loop and the test's clients on one
// engine.
// tsan: HudServerTest.*
// The HUD server in this process, on a loopback port, over a catalogue whose
// tender list is far more than a socket takes at once: the paths of a reply
// that must wait for its client.
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "ui/http_handler.hpp"
#include "ui/hud_server.hpp"

namespace quillon {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::string_view kTenders = "GET /api/tenders HTTP/1.1\r\n\r\n";
constexpr std::string_view kStatus = "GET /api/status HTTP/1.1\r\n\r\n";

class HudServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        server_loop_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // Serves in a thread of its own until the test ends.
    void start(HudServer::Settings settings, std::size_t title_bytes = 8 << 20) {
        Catalogue catalogue = seed_catalogue();
        catalogue.tenders[0].title = std::string(title_bytes, 't');
        engine_ = make_engine(std::move(catalogue));
        std::promise<std::uint16_t> bound;
        settings.listening = [&bound](std::uint16_t port) { bound.set_value(port); };
        asio::co_spawn(server_loop_, HudServer::run(engine_, 0, std::move(settings)), [](std::exception_ptr, auto) {});
        thread_ = std::thread([this] { server_loop_.run(); });
        port_ = bound.get_future().get();
    }

    // A client that takes little at a time: its receive buffer is small.
    tcp::socket connect_slow_reader() {
        tcp::socket socket(client_loop_);
        socket.open(tcp::v4());
        socket.set_option(asio::socket_base::receive_buffer_size(4096));
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
        return socket;
    }

    // Sends the request and reads until the server closes.
    static std::string exchange(tcp::socket& socket, std::string_view request) {
        asio::write(socket, asio::buffer(request));
        return read_to_end(socket);
    }

    static std::string read_to_end(tcp::socket& socket) {
        std::string received;
        asio::error_code ended;
        asio::read(socket, asio::dynamic_buffer(received), ended);
        return received;
    }

    std::string expected(std::string_view request) { return *hud::respond(*engine_, port_, request); }

    // Keeps the server's loop busy for a moment, so that a request sent
    // meanwhile is there when its connection is accepted: it is answered
    // on the spot, not by a task of its own.
    void hold_server_loop() {
        std::promise<void> held;
        asio::post(server_loop_, [&held] {
            held.set_value();
            std::this_thread::sleep_for(300ms);
        });
        held.get_future().wait();
    }

    // A connection whose request is there at its accept, or one accepted
    // before its request comes and so served by a task.
    enum class Path { on_the_spot, in_a_task };

    tcp::socket connect_for(Path path) {
        if (path == Path::on_the_spot) hold_server_loop();
        tcp::socket socket = connect_slow_reader();
        if (path == Path::in_a_task) std::this_thread::sleep_for(100ms);  // accepted, with nothing to read
        return socket;
    }

    std::size_t alerts_signed() { return engine_->audit_spine->lock()->size(); }

    // Whether a client whose request comes after its accept, and so needs a
    // place, is answered within a few seconds: a busy machine may take a
    // moment to free one. Each try until then may be refused.
    bool answered_soon(std::string_view request) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        do {
            tcp::socket late = connect_slow_reader();
            std::this_thread::sleep_for(100ms);
            asio::error_code refused;
            asio::write(late, asio::buffer(request), refused);
            if (!refused && read_to_end(late) == expected(request)) return true;
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    EngineHandle engine_;
    std::uint16_t port_ = 0;
    asio::io_context server_loop_;
    asio::io_context client_loop_;
    std::thread thread_;
};

TEST_F(HudServerTest, AReplyTheSocketCannotTakeAtOnceIsSentInFullWhileOthersAreServed) {
    start({});
    tcp::socket slow = connect_slow_reader();
    asio::write(slow, asio::buffer(kTenders));
    std::this_thread::sleep_for(200ms);  // the server has sent what the socket takes, and waits

    tcp::socket other = connect_slow_reader();
    EXPECT_EQ(exchange(other, kStatus), expected(kStatus));

    const std::string reply = read_to_end(slow);
    EXPECT_EQ(reply.size(), expected(kTenders).size());
    EXPECT_TRUE(reply == expected(kTenders));  // not EXPECT_EQ: 8 MB in a failure message helps no one
}

// The client sends more than the server reads: a close over that unread
// input would be a reset, which throws away the end of a reply still queued.
TEST_F(HudServerTest, EveryByteOfALargeReplyArrivesWhateverFollowsTheRequest) {
    start({});
    const std::string cookie = "Cookie: " + std::string(5000, 'a') + "\r\n";
    struct Case {
        const char* name;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"headers past the read limit", "GET /api/tenders HTTP/1.1\r\n" + cookie + "\r\n"},
        {"a second request behind it", std::string(kTenders) + std::string(kStatus)},
        {"bytes after the request", std::string(kTenders) + "trailing bytes"},
    };
    for (const Path path : {Path::on_the_spot, Path::in_a_task}) {
        for (const Case& c : cases) {
            const char* where = path == Path::on_the_spot ? "on the spot" : "in a task";
            tcp::socket client = connect_for(path);
            asio::write(client, asio::buffer(c.request));
            std::this_thread::sleep_for(200ms);  // the server sends what the socket takes, then waits
            std::string received;
            asio::error_code ended;
            asio::read(client, asio::dynamic_buffer(received), ended);
            EXPECT_EQ(ended, asio::error::eof) << c.name << ", " << where;
            EXPECT_EQ(received.size(), expected(kTenders).size()) << c.name << ", " << where;
            EXPECT_TRUE(received == expected(kTenders)) << c.name << ", " << where;
        }
    }
}

// The deadline while answering is a pause without progress, not a total:
// a client that reads steadily for far longer than it is never cut off.
TEST_F(HudServerTest, ASlowButSteadyReaderGetsTheWholeReply) {
    HudServer::Settings settings;
    settings.idle_time_out = 1s;
    start(std::move(settings));
    tcp::socket slow = connect_slow_reader();
    asio::write(slow, asio::buffer(kTenders));
    const auto began = std::chrono::steady_clock::now();
    std::string received;
    std::array<char, 64 * 1024> chunk;
    for (asio::error_code error; !error;) {
        std::size_t taken = 0;
        while (!error && taken < 256 * 1024) {
            const std::size_t count = slow.read_some(asio::buffer(chunk), error);
            received.append(chunk.data(), count);
            taken += count;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(std::chrono::steady_clock::now() - began, 1500ms);  // longer than the time-out in all
    EXPECT_EQ(received.size(), expected(kTenders).size());
    EXPECT_TRUE(received == expected(kTenders));
}

// A client that sent more than its request and keeps its socket after its
// reply: the server reads and drops what it sends for the linger time, then
// closes, and what the client sends after that meets a closed socket.
TEST_F(HudServerTest, AClientThatNeverHangsUpIsClosedAfterTheLingerTime) {
    HudServer::Settings settings;
    settings.linger_time = 1s;
    start(std::move(settings), 16);
    tcp::socket client = connect_slow_reader();
    EXPECT_EQ(exchange(client, std::string(kStatus) + "more"), expected(kStatus));
    const auto send_twice = [&client] {
        asio::error_code error;
        asio::write(client, asio::buffer(std::string_view("x")), error);
        std::this_thread::sleep_for(50ms);  // a closed socket's reset comes back meanwhile
        if (!error) asio::write(client, asio::buffer(std::string_view("x")), error);
        return error;
    };
    EXPECT_FALSE(send_twice()) << "lingering: the server still reads";
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(send_twice()) << "after the linger time the socket is closed";
}

// With every place answering a client that does not read, a newcomer is
// refused before anything is served for it: a whole 503 or nothing, never
// a part of a reply, and an alert is not dispatched.
TEST_F(HudServerTest, WhenEveryPlaceIsAnsweringANewcomerGetsAWhole503AndNothingIsDispatched) {
    HudServer::Settings settings;
    settings.capacity = 2;
    start(std::move(settings));
    std::vector<tcp::socket> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(connect_slow_reader());
        asio::write(stalled.back(), asio::buffer(kTenders));
    }
    std::this_thread::sleep_for(200ms);
    const std::string busy = hud::busy_reply(hud::holds_users_data(*engine_));
    const std::size_t signed_before = alerts_signed();
    for (const Path path : {Path::on_the_spot, Path::in_a_task}) {
        for (const std::string_view request : {kTenders, std::string_view("POST /api/alert HTTP/1.1\r\n\r\n")}) {
            tcp::socket newcomer = connect_for(path);
            asio::error_code gone;  // the refusal may come before the request is sent
            asio::write(newcomer, asio::buffer(request), gone);
            const std::string reply = read_to_end(newcomer);
            EXPECT_TRUE(reply == busy || reply.empty()) << request << reply.substr(0, 200);
            if (path == Path::on_the_spot) {
                EXPECT_EQ(reply, busy) << request;
            }
        }
    }
    EXPECT_EQ(alerts_signed(), signed_before);
    // Once the stalled clients go, their places serve again.
    stalled.clear();
    EXPECT_TRUE(answered_soon(kStatus));
}

TEST_F(HudServerTest, AClientThatStopsReadingIsClosedAtTheWriteDeadline) {
    HudServer::Settings settings;
    settings.idle_time_out = 300ms;
    settings.capacity = 1;
    start(std::move(settings));
    tcp::socket stalled = connect_slow_reader();
    asio::write(stalled, asio::buffer(kTenders));
    // The reply has begun, so its deadline runs; then the client stops reading.
    char first = 0;
    ASSERT_EQ(stalled.receive(asio::buffer(&first, 1)), 1u);
    std::this_thread::sleep_for(1s);

    // The only place was answering the stalled client until its deadline;
    // a client whose request comes after its accept needs that place.
    EXPECT_TRUE(answered_soon(kStatus));

    const std::string cut = first + read_to_end(stalled);
    EXPECT_LT(cut.size(), expected(kTenders).size());
    EXPECT_TRUE(expected(kTenders).starts_with(cut));
}

}  // namespace
}  // namespace quillon
