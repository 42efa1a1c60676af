#include "mcp/mcp_server.hpp"

#include <string>
#include <string_view>
#include <variant>

#include "mcp/line_reader.hpp"
#include "mcp/mcp_handler.hpp"
#include "platform/platform.hpp"

namespace quillon {

namespace {

// Beyond this much, answers go out even while more lines are at hand.
constexpr std::size_t kMostHeldBack = 64 * 1024;

enum class Sent { ok, reader_gone };

std::expected<Sent, Error> send(std::string& out) {
    if (out.empty()) return Sent::ok;
    auto written = platform::write_all(platform::Stream::output, out);
    out.clear();
    switch (written.status) {
        case platform::WriteStatus::ok: return Sent::ok;
        case platform::WriteStatus::reader_gone: return Sent::reader_gone;
        case platform::WriteStatus::failed: break;
    }
    return std::unexpected(Error::io(std::move(written.failure)));
}

}  // namespace

std::expected<void, Error> McpServer::run(EngineHandle engine) {
    mcp::LineReader lines(platform::read_input);
    // Answers wait while further lines are already read, and go out before
    // the reader could wait for input: no answer that is ready waits for a
    // client, every write still holds whole lines only, and a client that
    // sends many requests at once costs one write per batch, not per line.
    std::string out;
    for (;;) {
        if (out.size() >= kMostHeldBack || !lines.line_ready()) {
            auto sent = send(out);
            if (!sent) return std::unexpected(std::move(sent.error()));
            if (*sent == Sent::reader_gone) return {};
        }
        auto line = lines.next();
        if (!line || !*line) {
            // What was answered goes out before the end, or the error, is reported.
            auto sent = send(out);
            if (!sent) return std::unexpected(std::move(sent.error()));
            if (!line) return std::unexpected(std::move(line.error()));
            return {};
        }

        const auto* text = std::get_if<std::string_view>(&**line);
        // A line over the limit was dropped unread; like any line that does
        // not parse, it gets no reply and the loop goes on.
        if (!text) continue;

        if (mcp::append_answer(*engine, *text, out)) out.push_back('\n');
    }
}

}  // namespace quillon
