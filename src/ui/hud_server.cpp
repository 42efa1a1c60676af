#include "hud_server.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <memory>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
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

// What the server shares with its connections. Each connection's task holds
// it, so whatever ends the accept loop, nothing a task uses goes before the
// task does.
struct Server {
    Server(const asio::any_io_executor& executor, EngineHandle engine, std::uint16_t port,
           const HudServer::Settings& settings, std::size_t capacity)
        : responder(std::move(engine), port),
          table(capacity, settings.idle_time_out),
          deadline(executor),
          loop(executor) {}

    const hud::Responder responder;
    hud::ConnectionTable table;
    asio::steady_timer deadline;  // for the table's next due connection
    bool deadline_armed = false;
    asio::any_io_executor loop;  // the one event loop
};

// A reply that waits for the audit log's flush. The flush thread posts the
// reply's bytes to the event loop, which stores them and wakes the
// connection: the loop never waits on the disk, and everything here is
// touched on the loop alone.
struct DiskWait {
    explicit DiskWait(const asio::any_io_executor& executor)
        : woken(executor, asio::steady_timer::time_point::max()) {}

    asio::steady_timer woken;  // cancelled when the reply is in
    std::optional<std::string> reply;
};

// Where the flush thread delivers one reply. It hands its share of `wait`
// over to the posted handler, so the wait (and its timer) always goes on the
// event loop, never on the flush thread.
hud::LaterReply delivery_to(std::shared_ptr<DiskWait> wait, asio::any_io_executor executor) {
    return [wait = std::move(wait), executor](std::string bytes) mutable {
        asio::post(executor, [wait = std::move(wait), bytes = std::move(bytes)]() mutable {
            wait->reply = std::move(bytes);
            wait->woken.cancel();
        });
    };
}

// Keeps the timer set for the earliest deadline in the table. Deadlines
// enter the table in the order they fall due, so a newcomer never needs the
// timer earlier than it is already set.
void watch_deadlines(const std::shared_ptr<Server>& server) {
    if (server->deadline_armed) return;
    const auto next = server->table.expire_due(std::chrono::steady_clock::now());
    if (!next) return;
    server->deadline_armed = true;
    server->deadline.expires_at(*next);
    server->deadline.async_wait([weak = std::weak_ptr(server)](asio::error_code ec) {
        const auto woken = weak.lock();
        if (ec || !woken) return;  // the server is gone
        woken->deadline_armed = false;
        watch_deadlines(woken);
    });
}

// How reading a request ended, if it did.
enum class ReadEnd {
    open,     // more may be read
    stopped,  // no more will be: the peer hung up or failed, the buffer is full, or the time is up
    evicted,  // closed for room: answered only if the request was read whole
};

// What serving the bytes read so far came to.
struct Served {
    enum class Next { close, read_on, send_rest, await_disk };
    static Served read_on() { return {Next::read_on, std::nullopt, nullptr}; }

    Next next = Next::close;
    std::optional<hud::Reply> reply;  // for send_rest: what it has not sent yet
    std::shared_ptr<DiskWait> wait = nullptr;  // for await_disk
};

// Writes what the socket takes without waiting, and returns how much.
// asio sends with MSG_NOSIGNAL, and main ignores SIGPIPE as well, so a
// client that has gone away costs a failed write, never the process.
//
// Nothing is held back for the close to carry: bytes can arrive from the
// client until the moment of the close, which then becomes a reset, and a
// reset throws away a reply that is still held back.
std::size_t send_at_once(tcp::socket& socket, std::string_view bytes, asio::error_code& error) {
    std::size_t sent = 0;
    while (!error && sent < bytes.size()) sent += socket.send(asio::buffer(bytes.substr(sent)), 0, error);
    return sent;
}

// The one way from bytes read to a reply, for a connection answered at
// accept time and for one served by its own task alike: read on while the
// request may still be unfinished, answer it as soon as it is whole or no
// more will come, and send the reply as far as the socket takes it at once.
Served serve(const Server& server, tcp::socket& socket, std::string_view received, ReadEnd end) {
    const hud::Request request = hud::parse_request(received, server.responder.port());
    const bool whole = !received.empty() && !request.is_unfinished_post();
    if (!whole && end == ReadEnd::open && !request.read_limit_reached) return Served::read_on();
    // A request that stopped short is still answered (a POST whose headers
    // did not end gets its refusal), but not one closed for room.
    if (received.empty() || (!whole && end == ReadEnd::evicted)) return {};
    std::shared_ptr<DiskWait> wait;
    auto reply = server.responder.respond(request, [&server, &wait] {
        wait = std::make_shared<DiskWait>(server.loop);
        return delivery_to(wait, server.loop);
    });
    if (!reply) return {};
    if (reply->is_later()) return {Served::Next::await_disk, std::nullopt, std::move(wait)};
    asio::error_code error;
    while (!error && !reply->done()) reply->sent(send_at_once(socket, reply->pending(), error));
    if (!reply->done() && error == asio::error::would_block) return {Served::Next::send_rest, std::move(reply)};
    return {};
}

// One connection that could not be answered at accept time: its socket,
// what it has read, its reply, and its place in the table, which it leaves
// when it goes. All of a server's connections run on its one event loop, so
// no handler of a connection runs concurrently with another.
class Connection final : public hud::Place {
public:
    Connection(std::shared_ptr<Server> server, tcp::socket socket) : server_(std::move(server)), socket_(std::move(socket)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { server_->table.leave(*this); }

    // Takes the bytes the accept loop read.
    void start_with(std::string_view early) { received_ = early.copy(buffer_.data(), buffer_.size()); }

    // Takes the reply the accept loop began to send.
    void start_sending(hud::Reply reply) { reply_.emplace(std::move(reply)); }

    // Takes the reply the accept loop's request is waiting for.
    void start_waiting(std::shared_ptr<DiskWait> wait) { wait_ = std::move(wait); }

    [[nodiscard]] bool sending() const { return reply_.has_value(); }

    // Reads until the request can be answered, answers, and sends the rest
    // of the reply under the write deadline; then the socket closes with the
    // connection.
    static asio::awaitable<void> run(std::shared_ptr<Connection> self) {
        // Each co_await stands alone: gcc 12 miscompiles one inside a
        // short-circuit condition.
        if (!self->sending() && !self->wait_) {
            const bool answered = co_await self->read_and_answer();
            if (!answered) co_return;
        }
        if (self->wait_) {
            const bool arrived = co_await self->await_disk();
            if (!arrived) co_return;
        }
        if (self->end_ != ReadEnd::open) co_return;
        // Only a client that stops reading ever waits here, and the deadline
        // ends that. A reply made in pieces goes out a piece at a time.
        while (!self->reply_->done()) {
            const auto [error, count] =
                co_await asio::async_write(self->socket_, asio::buffer(self->reply_->pending()), kUseTuple);
            if (error) co_return;
            self->reply_->sent(count);
        }
    }

    void evicted() override {
        if (end_ == ReadEnd::open) end_ = ReadEnd::evicted;
        cancel();
    }

    void expired() override {
        if (end_ == ReadEnd::open) end_ = ReadEnd::stopped;
        cancel();
    }

private:
    // Cancelled, not closed: a read that completed before it still hands
    // its bytes over, and a POST cut short still gets its refusal.
    void cancel() {
        asio::error_code ignored;
        socket_.cancel(ignored);
        if (wait_) wait_->woken.cancel();
    }

    // Waits, off the loop, for the reply that the audit log's flush
    // completes; false when the deadline came first.
    asio::awaitable<bool> await_disk() {
        while (!wait_->reply && end_ == ReadEnd::open) (void)co_await wait_->woken.async_wait(kUseTuple);
        if (!wait_->reply) co_return false;
        start_sending(hud::Reply(std::move(*wait_->reply)));
        wait_.reset();
        co_return true;
    }

    // False when the connection is to close without a reply to send.
    asio::awaitable<bool> read_and_answer() {
        for (;;) {
            // The end is read again after every wait: the table may have
            // ended the connection while it waited.
            const std::string_view received(buffer_.data(), received_);
            const ReadEnd end = end_;
            Served served = serve(*server_, socket_, received, end);
            if (served.next == Served::Next::read_on) {
                const auto [error, count] = co_await socket_.async_read_some(
                    asio::buffer(buffer_.data() + received_, buffer_.size() - received_), kUseTuple);
                received_ += count;
                if ((error || count == 0) && end_ == ReadEnd::open) end_ = ReadEnd::stopped;
                continue;
            }
            if (served.next == Served::Next::close) co_return false;
            // Sending the rest, or waiting for the disk: its own deadline
            // from now. The request is whole (or refused), so the connection
            // answers even if it had been evicted or expired while its bytes
            // were on their way.
            end_ = ReadEnd::open;
            server_->table.answer(*this, std::chrono::steady_clock::now());
            watch_deadlines(server_);
            if (served.next == Served::Next::await_disk) {
                start_waiting(std::move(served.wait));
            } else {
                start_sending(std::move(*served.reply));
            }
            co_return true;
        }
    }

    std::shared_ptr<Server> server_;
    tcp::socket socket_;
    std::array<char, hud::kReadLimit> buffer_;
    std::size_t received_ = 0;
    ReadEnd end_ = ReadEnd::open;
    std::optional<hud::Reply> reply_;
    std::shared_ptr<DiskWait> wait_;  // while the reply waits for the audit log
};

// Accepts on `listener` and serves what it accepts, all on the listener's
// event loop. A connection whose whole request is already there when it is
// accepted, as it mostly is under load, is answered on the spot: what never
// waits needs no task, no deadline and no place in the table, and is
// answered before the loop turns to other connections. Returns only when
// the listener itself fails.
asio::awaitable<std::expected<void, Error>> accept_loop(tcp::acceptor& listener, std::shared_ptr<Server> server) {
    const auto executor = listener.get_executor();
    asio::steady_timer pause(executor);
    std::array<char, hud::kReadLimit> early;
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
        // Set before the first operation, which would otherwise set the
        // descriptor non-blocking once more.
        asio::error_code error;
        socket.non_blocking(true, error);
        std::size_t received = 0;
        if (!error) received = socket.read_some(asio::buffer(early), error);
        if (error && error != asio::error::would_block) continue;  // gone before a request: the socket closes here
        const bool may_read_on = !error;  // nothing read yet (would_block) or bytes and perhaps more
        if (may_read_on && received == 0) continue;  // hung up without a request

        const std::string_view bytes(early.data(), received);
        Served served = Served::read_on();
        if (received > 0) served = serve(*server, socket, bytes, ReadEnd::open);
        if (served.next == Served::Next::close) continue;

        auto connection = std::make_shared<Connection>(server, std::move(socket));
        const auto now = std::chrono::steady_clock::now();
        if (served.next == Served::Next::send_rest || served.next == Served::Next::await_disk) {
            // Every place is answering a request: the newcomer is closed at
            // once rather than pushing the process past its descriptors.
            if (!server->table.admit_answering(*connection, now)) continue;
            if (served.next == Served::Next::await_disk) {
                connection->start_waiting(std::move(served.wait));
            } else {
                connection->start_sending(std::move(*served.reply));
            }
        } else {
            if (!server->table.admit(*connection, now)) continue;
            connection->start_with(bytes);
        }
        watch_deadlines(server);
        asio::co_spawn(executor, Connection::run(std::move(connection)),
                       [](std::exception_ptr) { /* a failed connection ends alone, unreported */ });
    }
}

}  // namespace

asio::awaitable<std::expected<void, Error>> HudServer::run(EngineHandle engine, std::uint16_t port) {
    return run(std::move(engine), port, Settings{});
}

asio::awaitable<std::expected<void, Error>> HudServer::run(EngineHandle engine, std::uint16_t port,
                                                           Settings settings) {
    const auto executor = co_await asio::this_coro::executor;
    auto listener = bind_listener(executor, port);
    if (!listener) co_return std::unexpected(listener.error());

    asio::error_code ec;
    const std::uint16_t bound_port = listener->local_endpoint(ec).port();
    if (ec) co_return std::unexpected(network_error(ec));
    // Read once: a limit raised later is not used, one lowered later is met
    // by the accept loop's pause on EMFILE.
    const std::size_t capacity =
        settings.capacity.value_or(hud::connection_capacity(platform::open_descriptor_limit()));
    auto server = std::make_shared<Server>(executor, std::move(engine), bound_port, settings, capacity);
    // Once its replies are ready: a large catalogue takes a moment to frame.
    print_start_lines(bound_port);
    if (settings.listening) settings.listening(bound_port);
    co_return co_await accept_loop(*listener, std::move(server));
}

}  // namespace quillon
