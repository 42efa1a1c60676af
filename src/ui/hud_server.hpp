#pragma once
// The web HUD: a loopback HTTP/1.1 server, one request per connection.
#include <cstdint>
#include <expected>

#include <asio/awaitable.hpp>

#include "engine.hpp"
#include "error.hpp"

namespace quillon {

struct HudServer {
    // Binds 127.0.0.1:port (port 0: the system picks one), prints the start
    // lines naming the port actually bound, then serves for ever on the
    // calling coroutine's executor, which must run on one thread: the
    // accept loop and every connection share that one event loop, with no
    // hand-off to another thread and no lock around a connection. Open
    // connections stay within what the descriptor limit read at start
    // allows (hud::connection_capacity); beyond it the connection that has
    // waited longest for its request is closed to admit the new one.
    // Returns only with an error: a bind failure (before any start line is
    // printed), or a failure of the listener itself.
    static asio::awaitable<std::expected<void, Error>> run(EngineHandle engine, std::uint16_t port);
};
}  // namespace quillon
