#include "mcp_server.hpp"

#include <string>

#include "line_reader.hpp"
#include "mcp_handler.hpp"
#include "platform.hpp"

namespace quillon {

std::expected<void, Error> McpServer::run(EngineHandle engine) {
    mcp::LineReader lines(platform::read_input);
    std::string out;
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(std::move(line.error()));
        if (!*line) return {};

        auto response = mcp::handle_line(*engine, **line);
        if (!response) continue;
        out = std::move(*response);
        out.push_back('\n');
        // One write per line, so a client never sees half a response.
        auto written = platform::write_all(platform::Stream::output, out);
        switch (written.status) {
            case platform::WriteStatus::ok: break;
            case platform::WriteStatus::reader_gone: return {};
            case platform::WriteStatus::failed: return std::unexpected(Error::io(std::move(written.failure)));
        }
    }
}

}  // namespace quillon
