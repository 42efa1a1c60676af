// The bytes of one read from an HTTP client to the response. A client must be
// able to trust the framing whatever it sent: either nothing, or a status
// line, headers and a body whose length is exactly the Content-Length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"
#include "ui/http_handler.hpp"

namespace {

constexpr std::uint16_t kPort = 7575;

void require(bool holds, const char* what) {
    if (!holds) {
        __builtin_printf("property broken: %s\n", what);
        std::abort();
    }
}

std::string_view header_value(std::string_view head, std::string_view name) {
    const std::string key = "\r\n" + std::string(name) + ": ";
    const std::size_t at = head.find(key);
    require(at != std::string_view::npos, "every response has its headers");
    const std::size_t start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The connection reads once, at most kReadLimit bytes.
    if (size > quillon::hud::kReadLimit) return -1;
    const std::string_view received(reinterpret_cast<const char*>(data), size);

    const quillon::EngineHandle engine = quillon::make_engine();
    const auto response = quillon::hud::respond(*engine, kPort, received);
    if (!response) return 0;

    const std::string_view bytes = *response;
    require(bytes.starts_with("HTTP/1.1 "), "a status line comes first");
    const std::size_t head_end = bytes.find("\r\n\r\n");
    require(head_end != std::string_view::npos, "the headers end with an empty line");
    const std::string_view head = bytes.substr(0, head_end);
    const std::string_view body = bytes.substr(head_end + 4);

    require(header_value(head, "Content-Length") == std::to_string(body.size()),
            "Content-Length is the body's length in bytes");
    require(header_value(head, "Connection") == "close", "every connection is closed after one response");
    if (header_value(head, "Content-Type") == "application/json") {
        require(!nlohmann::json::parse(body, nullptr, false).is_discarded(), "a JSON body parses");
    }
    return 0;
}
