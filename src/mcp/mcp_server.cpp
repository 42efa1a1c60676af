#include "mcp_server.hpp"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "console.hpp"
#include "line_reader.hpp"
#include "mcp_handler.hpp"

namespace quillon {

std::expected<void, Error> McpServer::run(EngineHandle engine) {
    constexpr int kStdin = 0;
    mcp::LineReader lines(mcp::fd_source(kStdin));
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
        errno = 0;
        switch (console::write_all(console::kStdout, out)) {
            case console::WriteResult::ok: break;
            case console::WriteResult::reader_gone: return {};
            case console::WriteResult::failed: {
                const int error = errno;
                return std::unexpected(Error::io(error != 0 ? std::system_category().message(error)
                                                            : std::string("failed to write whole buffer")));
            }
        }
    }
}

}  // namespace quillon
