#pragma once
// The command line: `Cli` and its subcommands, parsed without touching the
// process, so that every accepted and rejected line can be tested in-process.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/catalogue/record_reader.hpp"
#include "engine/gst/run.hpp"

namespace quillon {

// Each default is written here once: the parser starts from these values and
// help shows them.
inline constexpr std::uint16_t kDefaultPort = 7575;

struct UiCommand {
    std::uint16_t port = kDefaultPort;
};
// How scan writes its matches: the report, or the data alone for a pipe.
enum class ScanFormat { text, json, csv };

struct ScanCommand {
    std::string query = "Solar";
    double min_value = 0.0;  // rupees
    std::optional<std::size_t> limit;  // print at most this many matches
    ScanFormat format = ScanFormat::text;
};
struct DaemonCommand {
    std::uint16_t port = kDefaultPort;
};
struct McpCommand {};
struct TestCommand {};
// `audit verify PATH`: checks a log without changing it.
struct AuditVerifyCommand {
    std::string path;
};

// `gst reconcile --books F --gstr2b F`: the purchase register against the
// GSTR-2B statement.
struct GstReconcileCommand {
    gst::ReconcileFiles files;
};

// A new alternative needs its setup in cli.cpp (a static_assert counts them)
// and its front end in main.cpp (std::visit there does not compile without).
using CliCommand = std::variant<UiCommand, ScanCommand, DaemonCommand, McpCommand, TestCommand, AuditVerifyCommand,
                                GstReconcileCommand>;

struct Cli {
    std::optional<CliCommand> command;  // absent: no subcommand was named
    // Catalogue files to load instead of the built-in tenders and auctions,
    // in the order given (those before the subcommand first). `test` takes none.
    std::vector<std::string> catalogues = {};
    // --field NAME=LABEL, given where --catalogue may be: the tender field
    // NAME read from the column or JSON path LABEL of every catalogue file.
    std::vector<FieldLabel> fields = {};
    // --audit-log PATH: given before the subcommand, or after one that
    // dispatches (ui, daemon, mcp), or with no subcommand at all.
    std::optional<std::string> audit_log = std::nullopt;
};

// Help, version or a rejected line: what to print and the exit status.
struct CliExit {
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// args[0] is the program path; its file name is the name in usage lines.
[[nodiscard]] std::variant<Cli, CliExit> parse_command_line(const std::vector<std::string>& args);

// The same through the full parser every time, even for the few lines that
// parse_command_line answers without it; for tests that hold the two equal.
[[nodiscard]] std::variant<Cli, CliExit> parse_command_line_in_full(const std::vector<std::string>& args);

}  // namespace quillon
