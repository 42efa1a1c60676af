#include "hud_server.hpp"

namespace quillon {

asio::awaitable<std::expected<void, Error>> HudServer::run(EngineHandle, std::uint16_t, asio::any_io_executor) {
    co_return std::unexpected(Error{"the web HUD is not built yet", {}});
}

}  // namespace quillon
