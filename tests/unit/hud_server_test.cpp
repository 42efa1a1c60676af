// The HUD server in this process, on a loopback port, over a catalogue whose
// tender list is far more than a socket takes at once: the paths of a reply
// that must wait for its client.
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "http_handler.hpp"
#include "hud_server.hpp"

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
    void start(HudServer::Settings settings) {
        Catalogue catalogue = seed_catalogue();
        catalogue.tenders[0].title = std::string(8 << 20, 't');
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
    tcp::socket late = connect_slow_reader();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(exchange(late, kStatus), expected(kStatus));

    const std::string cut = first + read_to_end(stalled);
    EXPECT_LT(cut.size(), expected(kTenders).size());
    EXPECT_TRUE(expected(kTenders).starts_with(cut));
}

}  // namespace
}  // namespace quillon
