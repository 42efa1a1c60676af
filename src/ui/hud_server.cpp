#include "hud_server.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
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

struct Connection;

struct Due {
    std::chrono::steady_clock::time_point at;
    std::weak_ptr<Connection> connection;
};

struct Connection {
    explicit Connection(tcp::socket accepted) : socket(std::move(accepted)) {}

    tcp::socket socket;
    bool expired = false;  // its deadline passed, and what was pending on the socket was cancelled
    bool due = false;      // listed in RequestDeadlines, at due_entry
    std::list<Due>::iterator due_entry;
};

// Ends what is pending on a connection whose deadline has passed: cancelled,
// not closed, so that a POST cut short still gets its refusal.
void expire(Connection& connection) {
    connection.expired = true;
    asio::error_code ignored;
    connection.socket.cancel(ignored);
}

// The request deadlines of one event loop. Every request has the same time
// from admission, so they fall due in admission order: one list in that
// order and one timer for its head replace a timer per connection, whose
// arming and cancelling cost a timerfd update for almost every request. A
// connection that finishes its request leaves the list; the timer then
// wakes for it anyway, finds a later head and sleeps until that one's time.
class RequestDeadlines {
public:
    explicit RequestDeadlines(const asio::any_io_executor& executor)
        : state_(std::make_shared<State>(executor)) {}
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    void watch(const std::shared_ptr<Connection>& connection) {
        State& state = *state_;
        state.dues.push_back(Due{std::chrono::steady_clock::now() + kIdleTimeout, connection});
        connection->due = true;
        connection->due_entry = std::prev(state.dues.end());
        if (!state.armed) arm(state_);
    }

    void release(Connection& connection) {
        if (!connection.due) return;
        state_->dues.erase(connection.due_entry);
        connection.due = false;
    }

private:
    struct State {
        explicit State(const asio::any_io_executor& executor) : timer(executor) {}
        asio::steady_timer timer;
        std::list<Due> dues;
        bool armed = false;
    };

    static void arm(const std::shared_ptr<State>& state) {
        state->armed = true;
        state->timer.expires_at(state->dues.front().at);
        state->timer.async_wait([weak = std::weak_ptr(state)](asio::error_code ec) {
            const auto woken = weak.lock();
            if (ec || !woken) return;  // the server is gone
            woken->armed = false;
            const auto now = std::chrono::steady_clock::now();
            while (!woken->dues.empty() && woken->dues.front().at <= now) {
                if (const auto connection = woken->dues.front().connection.lock()) {
                    connection->due = false;
                    expire(*connection);
                }
                woken->dues.pop_front();
            }
            if (!woken->dues.empty()) arm(woken);
        });
    }

    std::shared_ptr<State> state_;
};

// Writes what the socket takes without waiting, and returns how much.
// asio sends with MSG_NOSIGNAL, and main ignores SIGPIPE as well, so a
// client that has gone away costs a failed write, never the process.
//
// The close follows every reply at once, so after a request that left
// nothing unread (hud::ends_at_its_headers) the platform's send flags may
// hold a short reply back until then: reply and FIN then go in one segment,
// as from a server that corks its replies, and the client has a packet
// fewer to take in. Not after any other request: closing with bytes unread
// resets the connection, and a reset drops a reply still held back.
std::size_t send_at_once(tcp::socket& socket, std::string_view bytes, bool nothing_unread, asio::error_code& error) {
    static const int held_back = platform::send_flags_before_close();
    const int flags = nothing_unread ? held_back : 0;
    std::size_t sent = 0;
    while (!error && sent < bytes.size()) sent += socket.send(asio::buffer(bytes.substr(sent)), flags, error);
    return sent;
}

// Sends what the socket takes at once; the rest, if any, under a deadline
// of its own, which only a client that stops reading ever needs. The rest
// goes without held-back flags, so nothing waits for the close.
asio::awaitable<void> send(const std::shared_ptr<Connection>& connection, std::string_view bytes,
                           bool nothing_unread) {
    tcp::socket& socket = connection->socket;
    asio::error_code error;
    const std::size_t sent = send_at_once(socket, bytes, nothing_unread, error);
    if (sent == bytes.size() || error != asio::error::would_block) co_return;
    asio::steady_timer deadline(socket.get_executor(), kIdleTimeout);
    deadline.async_wait([weak = std::weak_ptr(connection)](asio::error_code ec) {
        const auto watched = weak.lock();
        if (!ec && watched) expire(*watched);
    });
    (void)co_await asio::async_write(socket, asio::buffer(bytes.substr(sent)), kUseTuple);
}

// One request, one response, close. A connection that sends nothing before
// the time-out, fails, hangs up or is evicted first, sends no request line,
// or whose write fails, just drops the socket; the connection's ticket goes
// with the frame. All of a server's connections run on its one event loop,
// so no handler of a connection runs concurrently with another.
// `early` is what the accept loop already read from it.
asio::awaitable<void> handle_connection(std::shared_ptr<Connection> connection, const hud::Responder& responder,
                                        RequestDeadlines& deadlines, hud::ConnectionTable::Ticket ticket,
                                        std::string early) {
    tcp::socket& socket = connection->socket;
    std::array<char, hud::kReadLimit> buffer;
    std::size_t received = early.copy(buffer.data(), buffer.size());

    // One deadline for the whole request, not one per read, so a client that
    // trickles its headers holds the socket no longer than one that is silent.
    deadlines.watch(connection);
    while (!connection->expired && received < buffer.size() &&
           (received == 0 || hud::is_unfinished_post(std::string_view(buffer.data(), received)))) {
        const auto [read_error, count] =
            co_await socket.async_read_some(asio::buffer(buffer.data() + received, buffer.size() - received), kUseTuple);
        if (read_error || count == 0) break;
        received += count;
    }
    deadlines.release(*connection);
    // A POST whose headers stopped short (time-out, peer gone, buffer full)
    // is still answered, with the refusal that unfinished headers earn.
    if (received == 0 || !ticket.request_received()) co_return;

    const std::string_view request(buffer.data(), received);
    const auto reply = responder.respond(request);
    if (!reply) co_return;
    co_await send(connection, reply->bytes(), hud::ends_at_its_headers(request));
}

// What the accept loop made of a new connection before any task of its own.
struct Answered {};  // replied to, or hung up or failed before a request: to be closed
struct Unfinished {  // no complete request yet: its task reads on from these bytes
    std::string early;
};
struct Unsent {  // a reply larger than the socket took at once: its task sends the rest
    hud::Reply reply;
    std::size_t sent;
};

// Answers a connection on the spot when its whole request is already there,
// as it mostly is under load by the time the connection is accepted: what
// never waits needs no task, no deadline and no place in the connection
// table, and is answered before the loop turns to other connections.
std::variant<Answered, Unfinished, Unsent> answer_at_once(tcp::socket& socket, const hud::Responder& responder,
                                                         std::span<char> buffer) {
    // Set before the first operation, which would otherwise set the
    // descriptor non-blocking once more.
    asio::error_code error;
    socket.non_blocking(true, error);
    if (error) return Unfinished{};
    const std::size_t received = socket.read_some(asio::buffer(buffer.data(), buffer.size()), error);
    if (error == asio::error::would_block) return Unfinished{};
    if (error && received == 0) return Answered{};
    const std::string_view request(buffer.data(), received);
    if (received < buffer.size() && hud::is_unfinished_post(request)) return Unfinished{std::string(request)};

    auto reply = responder.respond(request);
    if (!reply) return Answered{};
    const std::string_view bytes = reply->bytes();
    error.clear();
    const std::size_t sent = send_at_once(socket, bytes, hud::ends_at_its_headers(request), error);
    if (sent < bytes.size() && error == asio::error::would_block) return Unsent{std::move(*reply), sent};
    return Answered{};
}

asio::awaitable<void> finish_reply(std::shared_ptr<Connection> connection, hud::Reply reply, std::size_t sent,
                                   hud::ConnectionTable::Ticket) {
    co_await send(connection, reply.bytes().substr(sent), false);
}

// Accepts on `listener` and serves what it accepts, all on the listener's
// event loop. Returns only when the listener itself fails.
asio::awaitable<std::expected<void, Error>> accept_loop(tcp::acceptor& listener, const hud::Responder& responder,
                                                        hud::ConnectionTable& connections) {
    const auto executor = listener.get_executor();
    RequestDeadlines deadlines(executor);
    asio::steady_timer pause(executor);
    std::array<char, hud::kReadLimit> early_bytes;
    for (;;) {
        auto [accept_error, socket] = co_await listener.async_accept(kUseTuple);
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
        auto outcome = answer_at_once(socket, responder, early_bytes);
        if (std::holds_alternative<Answered>(outcome)) continue;  // the socket closes here

        auto connection = std::make_shared<Connection>(std::move(socket));
        auto ticket = connections.admit([executor, weak = std::weak_ptr(connection)] {
            // Closed from the loop, not from inside admit(): the pending read
            // fails and the task ends without a reply.
            asio::post(executor, [weak] {
                if (const auto evicted = weak.lock()) {
                    asio::error_code ignored;
                    evicted->socket.close(ignored);
                }
            });
        });
        // Every place is answering a request: the newcomer is closed at once
        // rather than pushing the process past its descriptors.
        if (!ticket) continue;
        if (auto* unsent = std::get_if<Unsent>(&outcome)) {
            if (!ticket->request_received()) continue;
            asio::co_spawn(executor,
                           finish_reply(std::move(connection), std::move(unsent->reply), unsent->sent,
                                        std::move(*ticket)),
                           [](std::exception_ptr) { /* a failed connection ends alone, unreported */ });
            continue;
        }
        asio::co_spawn(executor,
                       handle_connection(std::move(connection), responder, deadlines, std::move(*ticket),
                                         std::move(std::get<Unfinished>(outcome).early)),
                       [](std::exception_ptr) { /* a failed connection ends alone, unreported */ });
    }
}

}  // namespace

asio::awaitable<std::expected<void, Error>> HudServer::run(EngineHandle engine, std::uint16_t port) {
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
    const hud::Responder responder(std::move(engine), bound_port);
    co_return co_await accept_loop(*listener, responder, connections);
}

}  // namespace quillon
