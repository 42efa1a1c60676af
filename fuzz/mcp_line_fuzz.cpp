// One MCP request line to its reply. The handler's contract is what a client
// relies on: no reply, or exactly one compact JSON-RPC 2.0 object that
// answers with a result or an error, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"
#include "mcp/mcp_handler.hpp"
#include "support/mcp.hpp"
#include "text/utf8.hpp"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        // abort() is what libFuzzer records as a crash, with the input saved.
        __builtin_printf("property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    // The line reader hands the handler only this: no LF, valid UTF-8. Other
    // inputs never reach it, so they are kept out of the corpus.
    if (line.find('\n') != std::string_view::npos || !quillon::is_valid_utf8(line)) return -1;

    // A fresh engine per input: no state leaks from one run into the next, so
    // every saved crash reproduces alone.
    const quillon::EngineHandle engine = quillon::make_engine();
    const auto reply = quillon::mcp::handle_line(*engine, line);
    // The answer read without a tree is the tree's answer; a dispatch that
    // goes through carries the time of day, so those lines are left out.
    if (line.find("dispatch") == std::string_view::npos) {
        const quillon::EngineHandle reference = quillon::make_engine();
        require(reply == quillon::testing_support::handle_line_from_tree(*reference, line), "the answer is the tree's answer");
    }
    if (!reply) return 0;

    require(reply->find('\n') == std::string::npos && reply->find('\r') == std::string::npos,
            "the reply is one line");
    require(quillon::is_valid_utf8(*reply), "the reply is UTF-8");
    // The library's own reader, not ours, judges the reply.
    const auto value = nlohmann::json::parse(*reply, nullptr, false);
    require(!value.is_discarded(), "the reply parses as JSON");
    require(value.is_object(), "the reply is an object");
    require(value.contains("jsonrpc") && value["jsonrpc"] == "2.0", "the reply carries \"jsonrpc\":\"2.0\"");
    require(value.contains("id"), "the reply carries the id");
    require(value.contains("result") != value.contains("error"), "exactly one of result and error");
    require(value.size() == 3, "no member beyond jsonrpc, id and result or error");
    return 0;
}
