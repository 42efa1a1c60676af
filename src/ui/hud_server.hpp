#pragma once
// The web HUD: a loopback HTTP/1.1 server, one request per connection.
#include <cstdint>
#include <expected>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "engine.hpp"
#include "error.hpp"

namespace quillon {

struct HudServer {
    // Binds 127.0.0.1:port (port 0: the system picks one), prints the start
    // lines naming the port actually bound, then accepts for ever on the
    // calling coroutine's executor; each connection runs as a detached task
    // on `workers`, holding its own count of the engine handle. Open
    // connections stay within what the descriptor limit read at start
    // allows (hud::connection_capacity); beyond it the connection that has
    // waited longest for its request is closed to admit the new one.
    // Returns only with an error: a bind failure (before any start line is
    // printed), or a failure of the listener itself.
    static asio::awaitable<std::expected<void, Error>> run(EngineHandle engine, std::uint16_t port,
                                                           asio::any_io_executor workers);
};
}  // namespace quillon
