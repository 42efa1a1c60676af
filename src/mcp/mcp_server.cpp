#include "mcp_server.hpp"

#include <string>
#include <string_view>
#include <variant>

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

        const auto* text = std::get_if<std::string_view>(&**line);
        // A line over the limit was dropped unread; like any line that does
        // not parse, it gets no reply and the loop goes on.
        if (!text) continue;

        auto response = mcp::handle_line(*engine, *text);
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
