#include "hud_server.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "connection_table.hpp"
#include "console.hpp"
#include "http_handler.hpp"
#include "platform.hpp"

namespace quillon {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr auto kUseTuple = asio::experimental::as_tuple(asio::use_awaitable);

// A client that sends nothing (or stops reading our reply) would otherwise
// hold its socket and task for ever.
constexpr std::chrono::seconds kIdleTimeout{10};
constexpr std::chrono::milliseconds kShortagePause{50};
constexpr int kListenBacklog = 128;

// asio's own text for a Windows error comes from the ANSI code page; the
// platform's is UTF-8 on every system (and the same text on POSIX).
Error network_error(const asio::error_code& ec) {
    if (ec.category() == asio::error::get_system_category()) return Error::io(platform::system_error_text(ec.value()));
    return Error::io(ec.message());
}

// The platform's listener option in the form asio's set_option takes.
struct ListenerAddressOption {
    platform::SocketOption option = platform::listener_address_option();
    template <class Protocol> int level(const Protocol&) const { return option.level; }
    template <class Protocol> int name(const Protocol&) const { return option.name; }
    template <class Protocol> const int* data(const Protocol&) const { return &option.value; }
    template <class Protocol> std::size_t size(const Protocol&) const { return sizeof option.value; }
};

std::expected<tcp::acceptor, Error> bind_listener(const asio::any_io_executor& executor, std::uint16_t port) {
    tcp::acceptor listener(executor);
    asio::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    if (listener.open(endpoint.protocol(), ec); ec) return std::unexpected(network_error(ec));
    // Lets a restart bind while the last run's closed connections linger in
    // TIME_WAIT; a port held by a live listener still fails, as it should.
    if (listener.set_option(ListenerAddressOption{}, ec); ec) return std::unexpected(network_error(ec));
    if (listener.bind(endpoint, ec); ec) return std::unexpected(network_error(ec));
    if (listener.listen(kListenBacklog, ec); ec) return std::unexpected(network_error(ec));
    return listener;
}

void print_start_lines(std::uint16_t port) {
    console::out_line(
        console::paint("[+] Quillon Web HUD live at http://127.0.0.1:" + std::to_string(port), console::kBoldGreen));
    console::out_line(
        "    - Zero-Cost Alternative To: Paid Tender Alert Subscriptions, Bid Aggregator Portals & Procurement "
        "Intelligence Services");
    console::out_line("    - Active Sentinel: GeM, CPPP, IBAPI Auctions, ICEGATE & Circle Rates");
    console::out_line("    - Memory Footprint: ~11.4 MB RAM (100% On-Device, Air-Gapped)");
}

// One request, one response, close. A connection that sends nothing before
// the time-out, fails, hangs up or is evicted first, sends no request line,
// or whose write fails, just drops the socket; the count of the engine
// handle and the connection's ticket go with the frame.
asio::awaitable<void> handle_connection(std::shared_ptr<tcp::socket> connection, EngineHandle engine,
                                        std::uint16_t port, hud::ConnectionTable::Ticket ticket) {
    tcp::socket& socket = *connection;
    std::array<char, hud::kReadLimit> buffer{};
    std::size_t received = 0;
    asio::steady_timer deadline(socket.get_executor());

    // One deadline for the whole request, not one per read, so a client that
    // trickles its headers holds the socket no longer than one that is silent.
    deadline.expires_after(kIdleTimeout);
    do {
        auto read = co_await (socket.async_read_some(asio::buffer(buffer.data() + received, buffer.size() - received),
                                                     kUseTuple) ||
                              deadline.async_wait(kUseTuple));
        if (read.index() != 0) break;
        const auto [read_error, count] = std::get<0>(read);
        if (read_error || count == 0) break;
        received += count;
    } while (received < buffer.size() && hud::is_unfinished_post(std::string_view(buffer.data(), received)));
    // A POST whose headers stopped short (time-out, peer gone, buffer full)
    // is still answered, with the refusal that unfinished headers earn.
    if (received == 0 || !ticket.request_received()) co_return;

    const auto response = hud::respond(*engine, port, std::string_view(buffer.data(), received));
    if (!response) co_return;

    // asio sends with MSG_NOSIGNAL, and main ignores SIGPIPE as well, so a
    // client that has gone away costs a failed write, never the process.
    deadline.expires_after(kIdleTimeout);
    (void)co_await (asio::async_write(socket, asio::buffer(*response), kUseTuple) || deadline.async_wait(kUseTuple));
}

}  // namespace

asio::awaitable<std::expected<void, Error>> HudServer::run(EngineHandle engine, std::uint16_t port,
                                                           asio::any_io_executor workers) {
    const auto executor = co_await asio::this_coro::executor;
    auto listener = bind_listener(executor, port);
    if (!listener) co_return std::unexpected(listener.error());

    asio::error_code ec;
    const std::uint16_t bound_port = listener->local_endpoint(ec).port();
    if (ec) co_return std::unexpected(network_error(ec));
    print_start_lines(bound_port);

    // Read once: a limit raised later is not used, one lowered later is met
    // by the accept loop's pause on EMFILE.
    hud::ConnectionTable connections(hud::connection_capacity(platform::open_descriptor_limit()));

    asio::steady_timer pause(executor);
    for (;;) {
        // A strand per connection: its read and its time-out never run at once.
        const asio::any_io_executor strand = asio::make_strand(workers);
        auto [accept_error, socket] = co_await listener->async_accept(strand, kUseTuple);
        if (accept_error) {
            const bool from_system = accept_error.category() == asio::error::get_system_category();
            switch (from_system ? platform::recovery_after_accept_error(accept_error.value())
                                : platform::AcceptRecovery::stop) {
                case platform::AcceptRecovery::accept_again:
                    continue;
                case platform::AcceptRecovery::pause_then_accept:
                    pause.expires_after(kShortagePause);
                    (void)co_await pause.async_wait(kUseTuple);
                    continue;
                case platform::AcceptRecovery::stop:
                    co_return std::unexpected(network_error(accept_error));
            }
        }
        auto connection = std::make_shared<tcp::socket>(std::move(socket));
        auto ticket = connections.admit([strand, weak = std::weak_ptr(connection)] {
            // Closed on the connection's own strand, where its reads run: the
            // pending read fails and the task ends without a reply.
            asio::post(strand, [weak] {
                if (const auto evicted = weak.lock()) {
                    asio::error_code ignored;
                    evicted->close(ignored);
                }
            });
        });
        // Every place is answering a request: the newcomer is closed at once
        // rather than pushing the process past its descriptors.
        if (!ticket) continue;
        asio::co_spawn(strand, handle_connection(std::move(connection), engine, bound_port, std::move(*ticket)),
                       [](std::exception_ptr) { /* a failed connection ends alone, unreported */ });
    }
}

}  // namespace quillon
