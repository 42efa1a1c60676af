#include "ui/hud_server.hpp"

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

#include "platform/platform.hpp"
#include "ui/connection_table.hpp"
#include "ui/http_handler.hpp"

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

// What the server shares with its connections. Each connection's task holds
// it, so whatever ends the accept loop, nothing a task uses goes before the
// task does.
struct Server {
    Server(const asio::any_io_executor& executor, EngineHandle engine, std::uint16_t port,
           const HudServer::Settings& settings, std::size_t capacity)
        : responder(std::move(engine), port),
          table(capacity, settings.idle_time_out, settings.linger_time),
          deadline(executor),
          loop(executor) {}

    const hud::Responder responder;
    hud::ConnectionTable table;
    asio::steady_timer deadline;  // for the table's next due connection
    bool deadline_armed = false;
    hud::ConnectionTable::Clock::time_point deadline_at;  // while armed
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

// Keeps the timer set for the earliest deadline in the table. A closing
// connection's deadline is shorter than the others', so a newcomer may fall
// due before the timer: setting it again cancels the later wait.
void watch_deadlines(const std::shared_ptr<Server>& server) {
    const auto next = server->table.expire_due(std::chrono::steady_clock::now());
    if (!next) return;
    if (server->deadline_armed && server->deadline_at <= *next) return;
    server->deadline_armed = true;
    server->deadline_at = *next;
    server->deadline.expires_at(*next);
    server->deadline.async_wait([weak = std::weak_ptr(server)](asio::error_code ec) {
        const auto woken = weak.lock();
        if (ec || !woken) return;  // set again for an earlier deadline, or the server is gone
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

// What the bytes read so far call for.
enum class Judgement { read_on, close, answer };

// Read on while the request may still be unfinished, answer it as soon as
// it is whole or no more will come; the same rule for a connection answered
// at accept time and for one served by its own task.
Judgement judge(const hud::Request& request, std::size_t received, ReadEnd end) {
    const bool whole = received > 0 && !request.is_unfinished_post();
    if (!whole && end == ReadEnd::open && !request.read_limit_reached) return Judgement::read_on;
    // A request that stopped short is still answered (a POST whose headers
    // did not end gets its refusal), but not one closed for room.
    if (received == 0 || (!whole && end == ReadEnd::evicted)) return Judgement::close;
    return Judgement::answer;
}

// The answer to a request: a reply, one that waits for the disk, or
// neither, when the connection is to close without a byte.
struct Answer {
    std::optional<hud::Reply> reply;
    std::shared_ptr<DiskWait> wait;
};

// Only ever called for a connection that has its place: an alert is
// dispatched only when its answer can be sent.
Answer answer(const Server& server, const hud::Request& request) {
    std::shared_ptr<DiskWait> wait;
    auto reply = server.responder.respond(request, [&server, &wait] {
        wait = std::make_shared<DiskWait>(server.loop);
        return delivery_to(wait, server.loop);
    });
    if (!reply) return {};
    if (reply->is_later()) return {std::nullopt, std::move(wait)};
    return {std::move(reply), nullptr};
}

// What one event-loop turn sends of a reply: a client that reads as fast
// as the loop writes would otherwise have the loop to itself for the whole
// reply.
constexpr std::size_t kSendSlice = 256 * 1024;
// A reply at most this long, taken by the socket at once for a request
// that came alone, is with the client before anything else can arrive, so
// the connection closes at once rather than lingering.
constexpr std::size_t kQuietReply = 64 * 1024;
// What a closing connection reads and drops at most before it closes anyway.
constexpr std::size_t kLingerBytes = std::size_t{1} << 20;

// Sends at most a slice of `reply`, as much as the socket takes without
// waiting, and returns how much. asio sends with MSG_NOSIGNAL, and main
// ignores SIGPIPE as well, so a client that has gone away costs a failed
// write, never the process.
std::size_t send_slice(tcp::socket& socket, hud::Reply& reply, asio::error_code& error) {
    std::size_t sent = 0;
    while (!error && !reply.done() && sent < kSendSlice) {
        const std::size_t count = socket.send(asio::buffer(reply.pending().substr(0, kSendSlice - sent)), 0, error);
        reply.sent(count);
        sent += count;
    }
    return sent;
}

// What reading away the client's input without waiting found.
enum class Drained { hung_up, nothing_now, more };

// Reads and drops what the client has sent, without waiting, up to
// `limit` bytes.
Drained drain(tcp::socket& socket, std::size_t limit) {
    std::array<char, 4096> dropped;
    std::size_t total = 0;
    asio::error_code error;
    while (total < limit) {
        const std::size_t count = socket.read_some(asio::buffer(dropped), error);
        if (error == asio::error::would_block) return total == 0 ? Drained::nothing_now : Drained::more;
        if (error || count == 0) return Drained::hung_up;
        total += count;
    }
    return Drained::more;
}

// Answers a connection that cannot have a place: the whole 503 when the
// socket takes it at once (a new socket always has room for it), never a
// part of anything else, and no dispatch. What the client sent is read
// away first, so that the close is not a reset that throws the 503 away.
void refuse(const Server& server, tcp::socket& socket) {
    (void)drain(socket, kLingerBytes);
    asio::error_code error;
    const std::string_view busy = server.responder.busy();
    if (socket.send(asio::buffer(busy), 0, error) != busy.size()) return;
    socket.shutdown(tcp::socket::shutdown_send, error);
}

// One connection that could not be answered whole at accept time: its
// socket, what it has read, its reply, and its place in the table, which it
// leaves when it goes. It moves through the table's stages: waiting for its
// request, answering, closing. All of a server's connections run on its one
// event loop, so no handler of a connection runs concurrently with another.
class Connection final : public hud::Place {
public:
    Connection(std::shared_ptr<Server> server, tcp::socket socket) : server_(std::move(server)), socket_(std::move(socket)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { server_->table.leave(*this); }

    [[nodiscard]] tcp::socket& socket() { return socket_; }
    [[nodiscard]] hud::Stage stage() const { return stage_; }

    // Takes the bytes the accept loop read.
    void start_with(std::string_view early) { received_ = early.copy(buffer_.data(), buffer_.size()); }

    // Takes the reply the accept loop began to send.
    void start_sending(hud::Reply reply) {
        stage_ = hud::Stage::answering;
        reply_.emplace(std::move(reply));
    }

    // Takes the reply the accept loop's request is waiting for, a request
    // that came alone or with `further_input`.
    void start_waiting(std::shared_ptr<DiskWait> wait, bool further_input) {
        stage_ = hud::Stage::answering;
        wait_ = std::move(wait);
        further_input_ = further_input;
    }

    // The accept loop sent the whole reply over further input.
    void start_closing() { stage_ = hud::Stage::closing; }

    // Reads until the request can be answered, answers, sends the reply a
    // slice a turn, then lingers; the socket closes with the connection.
    static asio::awaitable<void> run(std::shared_ptr<Connection> self) {
        // Each co_await stands alone: gcc 12 miscompiles one inside a
        // short-circuit condition.
        if (self->stage_ == hud::Stage::waiting) {
            const bool answered = co_await self->read_and_answer();
            if (!answered) co_return;
        }
        if (self->wait_) {
            const bool arrived = co_await self->await_disk();
            if (!arrived) co_return;
        }
        if (self->stage_ == hud::Stage::answering) {
            const bool sent = co_await self->send_reply();
            if (!sent) co_return;
        }
        co_await self->linger();
    }

    void evicted() override {
        if (end_ == ReadEnd::open) end_ = ReadEnd::evicted;
        stop();
    }

    void expired() override {
        if (end_ == ReadEnd::open) end_ = ReadEnd::stopped;
        stop();
    }

private:
    // Cancelled, not closed: a read that completed before it still hands
    // its bytes over, and a POST cut short still gets its refusal. Once
    // answering, the deadline ends the connection.
    void stop() {
        if (stage_ != hud::Stage::waiting) stopped_ = true;
        asio::error_code ignored;
        socket_.cancel(ignored);
        if (wait_) wait_->woken.cancel();
    }

    // Waits, off the loop, for the reply that the audit log's flush
    // completes; false when the deadline came first.
    asio::awaitable<bool> await_disk() {
        while (!wait_->reply && !stopped_) (void)co_await wait_->woken.async_wait(kUseTuple);
        if (!wait_->reply) co_return false;
        reply_.emplace(std::move(*wait_->reply));
        wait_.reset();
        co_return true;
    }

    // False when the connection is to close without a reply to send.
    asio::awaitable<bool> read_and_answer() {
        for (;;) {
            // The end is read again after every wait: the table may have
            // ended the connection while it waited.
            const std::string_view received(buffer_.data(), received_);
            const hud::Request request = hud::parse_request(received, server_->responder.port());
            const Judgement judgement = judge(request, received_, end_);
            if (judgement == Judgement::read_on) {
                const auto [error, count] = co_await socket_.async_read_some(
                    asio::buffer(buffer_.data() + received_, buffer_.size() - received_), kUseTuple);
                received_ += count;
                if ((error || count == 0) && end_ == ReadEnd::open) end_ = ReadEnd::stopped;
                continue;
            }
            if (judgement == Judgement::close) co_return false;
            // Answering, under its own deadline from now. The request is
            // whole (or refused), so the connection answers even if it had
            // been evicted or expired while its bytes were on their way.
            stage_ = hud::Stage::answering;
            end_ = ReadEnd::open;
            further_input_ = request.has_further_input(received_);
            server_->table.answer(*this, std::chrono::steady_clock::now());
            watch_deadlines(server_);
            Answer answered = answer(*server_, request);
            if (!answered.reply && !answered.wait) co_return false;
            reply_ = std::move(answered.reply);
            wait_ = std::move(answered.wait);
            co_return true;
        }
    }

    // Sends the reply a slice at a time, each write its own turn of the
    // loop; every byte the socket takes starts the deadline again. False
    // when the client failed or stopped taking bytes.
    asio::awaitable<bool> send_reply() {
        while (!reply_->done()) {
            const auto [error, count] =
                co_await socket_.async_write_some(asio::buffer(reply_->pending().substr(0, kSendSlice)), kUseTuple);
            if (error || stopped_) co_return false;
            reply_->sent(count);
            ++writes_;
            bytes_sent_ += count;
            server_->table.progress(*this, std::chrono::steady_clock::now());
        }
        co_return true;
    }

    // The reply is all with the system. Unless it surely reached the client
    // before anything more could come, the sending side is shut, and the
    // client's input is read and dropped until it hangs up, kLingerBytes
    // have come or the linger time passes: a close over unread input is a
    // reset, and a reset throws away what the system has not sent yet.
    asio::awaitable<void> linger() {
        const bool quiet = !further_input_ && writes_ == 1 && bytes_sent_ <= kQuietReply;
        if (quiet && drain(socket_, kLingerBytes) != Drained::more) co_return;
        stage_ = hud::Stage::closing;
        server_->table.linger(*this, std::chrono::steady_clock::now());
        watch_deadlines(server_);
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        std::size_t dropped = 0;
        while (dropped < kLingerBytes && !stopped_) {
            const auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer_), kUseTuple);
            if (error || count == 0) break;
            dropped += count;
        }
    }

    std::shared_ptr<Server> server_;
    tcp::socket socket_;
    std::array<char, hud::kReadLimit> buffer_;
    std::size_t received_ = 0;
    hud::Stage stage_ = hud::Stage::waiting;
    ReadEnd end_ = ReadEnd::open;  // while waiting
    bool stopped_ = false;         // once answering: the deadline passed, or evicted while closing
    bool further_input_ = true;    // the client sent, or may send, more than the request
    std::size_t writes_ = 0;       // of the reply, by this task
    std::size_t bytes_sent_ = 0;   // by this task
    std::optional<hud::Reply> reply_;
    std::shared_ptr<DiskWait> wait_;  // while the reply waits for the audit log
};

void spawn(const asio::any_io_executor& executor, std::shared_ptr<Connection> connection) {
    asio::co_spawn(executor, Connection::run(std::move(connection)),
                   [](std::exception_ptr) { /* a failed connection ends alone, unreported */ });
}

// Serves a connection whose request came with its accept, as it mostly does
// under load: what never waits needs no task, no deadline and no place in the
// table, and is answered before the loop turns to other connections.
// Admission is decided before anything is served; a reply the socket cannot
// take at once, or one that must wait for the disk or linger, goes on in a
// task of its own.
void answer_on_the_spot(const std::shared_ptr<Server>& server, tcp::socket socket, const hud::Request& request,
                        std::size_t received) {
    if (!server->table.has_room()) return refuse(*server, socket);
    Answer answered = answer(*server, request);
    if (!answered.reply && !answered.wait) return;
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<Connection> connection;
    if (answered.wait) {
        connection = std::make_shared<Connection>(server, std::move(socket));
        connection->start_waiting(std::move(answered.wait), request.has_further_input(received));
    } else {
        asio::error_code error;
        const std::size_t sent = send_slice(socket, *answered.reply, error);
        if (error && error != asio::error::would_block) return;  // gone: the socket closes here
        const bool done = answered.reply->done();
        if (done && !request.has_further_input(received) && sent <= kQuietReply &&
            drain(socket, kLingerBytes) != Drained::more) {
            return;  // the most common end: a whole small reply, and nothing more to come
        }
        connection = std::make_shared<Connection>(server, std::move(socket));
        if (done) {
            connection->start_closing();
        } else {
            connection->start_sending(std::move(*answered.reply));
        }
    }
    // The room seen above is still there: nothing else ran in between.
    if (!server->table.admit(*connection, connection->stage(), now)) return;
    watch_deadlines(server);
    spawn(server->loop, std::move(connection));
}

// Accepts on `listener` and serves what it accepts, all on the listener's
// event loop. Returns only when the listener itself fails.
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
        const hud::Request request = hud::parse_request(bytes, server->responder.port());
        const Judgement judgement = received > 0 ? judge(request, received, ReadEnd::open) : Judgement::read_on;
        if (judgement == Judgement::close) continue;
        if (judgement == Judgement::answer) {
            answer_on_the_spot(server, std::move(socket), request, received);
            continue;
        }
        auto connection = std::make_shared<Connection>(server, std::move(socket));
        // Every place is answering a request: the newcomer is refused at
        // once rather than pushing the process past its descriptors.
        if (!server->table.admit(*connection, std::chrono::steady_clock::now())) {
            refuse(*server, connection->socket());
            continue;
        }
        connection->start_with(bytes);
        watch_deadlines(server);
        spawn(executor, std::move(connection));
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
    if (settings.listening) settings.listening(bound_port);
    co_return co_await accept_loop(*listener, std::move(server));
}

}  // namespace quillon
