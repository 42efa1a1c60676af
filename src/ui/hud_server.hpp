#pragma once
// The web HUD: a loopback HTTP/1.1 server, one request per connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include <asio/awaitable.hpp>

#include "base/error.hpp"
#include "engine/core/engine.hpp"

namespace quillon {

struct HudServer {
    struct Settings {
        // How long a connection may take to send its request, and then the
        // longest pause while it takes its reply: a client that sends
        // nothing, or stops reading, would otherwise hold its socket for
        // ever.
        std::chrono::steady_clock::duration idle_time_out = std::chrono::seconds(10);
        // How long a connection whose reply is all sent waits for the client
        // to hang up, reading and dropping what it still sends.
        std::chrono::steady_clock::duration linger_time = std::chrono::seconds(5);
        // Open connections at most; by default what the descriptor limit
        // read at start allows (hud::connection_capacity).
        std::optional<std::size_t> capacity;
        // Told the port actually bound, once, when the server is ready to
        // answer: where the program prints its start lines.
        std::function<void(std::uint16_t)> listening;
    };

    // Binds 127.0.0.1:port (port 0: the system picks one), tells
    // Settings::listening the port actually bound, then serves for ever on the
    // calling coroutine's executor, which must run on one thread: the
    // accept loop and every connection share that one event loop, with no
    // hand-off to another thread and no lock around a connection. Open
    // connections stay within what the descriptor limit read at start
    // allows (hud::connection_capacity); beyond it the connection that has
    // waited longest for its request is closed to admit the new one (unless
    // its request has been read by then, which it answers first), or else
    // the oldest one lingering after its reply. When every place is
    // answering, a newcomer gets a whole 503 and nothing is served for it.
    // A request has Settings::idle_time_out to arrive, its reply may pause
    // that long, and a connection lingers Settings::linger_time at most
    // after its reply (connection_table.hpp).
    // Returns only with an error: a bind failure (before `listening` is
    // told), or a failure of the listener itself. A connection's own
    // failure ends that connection alone.
    static asio::awaitable<std::expected<void, Error>> run(EngineHandle engine, std::uint16_t port);
    static asio::awaitable<std::expected<void, Error>> run(EngineHandle engine, std::uint16_t port,
                                                           Settings settings);
};
}  // namespace quillon
