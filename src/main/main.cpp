// quillon: one engine, five front ends. main() builds the runtime and drives
// the main task; the main task reads the command line, builds the engine and
// runs the chosen front end.
#include <cstdlib>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "engine/audit/log.hpp"
#include "engine/audit/log_writer.hpp"
#include "engine/audit/verify.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/verification.hpp"
#include "main/cli.hpp"
#include "main/console.hpp"
#include "main/reports.hpp"
#include "mcp/mcp_server.hpp"
#include "platform/platform.hpp"
#include "ui/hud_server.hpp"

namespace quillon {
namespace {

void report_error(const Error& error) {
    console::err_text("Error: " + error.message + "\n");
}

int exit_status(const std::expected<void, Error>& outcome) {
    if (outcome) return 0;
    report_error(outcome.error());
    return 1;
}

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// clang 16, which builds the sanitizer tests, does not deduce an aggregate's arguments.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

int exit_status(const std::expected<void, VerificationFailure>& outcome) {
    if (outcome) return 0;
    std::visit(Overloaded{
                   [](const FailedCheck& check) { console::err_text("assertion failed: " + check.condition + "\n"); },
                   [](const Error& error) { report_error(error); },
               },
               outcome.error());
    return 1;
}

// What every front end may need.
struct Runtime {
    EngineHandle engine;
};

// A front end that served with an audit log ends with status 1 once the
// log has failed, though it went on serving: its Error line went out when
// the log failed, and is not repeated here.
int serving_status(const std::expected<void, Error>& outcome, const SentinelEngine& engine) {
    const int status = exit_status(outcome);
    if (status == 0 && engine.audit_log && engine.audit_log->failure()) return 1;
    return status;
}

HudServer::Settings hud_settings() {
    HudServer::Settings settings;
    settings.listening = print_hud_start_lines;
    return settings;
}

// One front end per command. std::visit below picks among these overloads,
// so a command without its own overload does not compile.
asio::awaitable<int> run_front_end(const UiCommand& ui, const Runtime& runtime) {
    print_banner();
    co_return serving_status(co_await HudServer::run(runtime.engine, ui.port, hud_settings()), *runtime.engine);
}

asio::awaitable<int> run_front_end(const ScanCommand& scan, const Runtime& runtime) {
    // As JSON or CSV, standard output carries the data alone, for a pipe.
    if (scan.format == ScanFormat::text) print_banner();
    run_scan(*runtime.engine, scan);
    co_return 0;
}

asio::awaitable<int> run_front_end(const DaemonCommand& daemon, const Runtime& runtime) {
    print_banner();
    print_daemon_screen(daemon.port);
    co_return serving_status(co_await HudServer::run(runtime.engine, daemon.port, hud_settings()), *runtime.engine);
}

// Nothing but responses may reach standard output: no banner.
asio::awaitable<int> run_front_end(const McpCommand&, const Runtime& runtime) {
    co_return serving_status(McpServer::run(runtime.engine), *runtime.engine);
}

asio::awaitable<int> run_front_end(const TestCommand&, const Runtime& runtime) {
    print_banner();
    co_return exit_status(run_verification(*runtime.engine));
}

// What `audit verify` ends with when the chains check but some alert texts
// differ from the catalogue's: not damage (status 1), as a tender may have
// changed since its alert went out.
constexpr int kPayloadsDifferStatus = 3;

// The lines of the entries whose alert text differs, the first few of them.
std::string payload_mismatch_warning(const std::string& path, const std::vector<std::uint64_t>& lines) {
    constexpr std::size_t kListed = 20;
    std::string text = "Warning: " + path + ": " + std::to_string(lines.size()) +
                       (lines.size() == 1 ? " entry's" : " entries'") +
                       " alert text differs from this catalogue's (payload_hash), at line" +
                       (lines.size() == 1 ? " " : "s ");
    for (std::size_t i = 0; i < lines.size() && i < kListed; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
    }
    if (lines.size() > kListed) text += " and " + std::to_string(lines.size() - kListed) + " more";
    return text + "\n";
}

// Checks a log without its lock and without changing it; no banner.
asio::awaitable<int> run_front_end(const AuditVerifyCommand& verify, const Runtime& runtime) {
    auto verified = verify_audit_log(verify.path, list_tenders(*runtime.engine->tenders));
    if (!verified) co_return exit_status(std::expected<void, Error>(std::unexpected(std::move(verified.error()))));
    const AuditLogScan& scan = verified->scan;
    if (scan.torn_bytes > 0) console::err_text(torn_line_warning(verify.path, scan.torn_bytes, false) + "\n");
    if (scan.missing_line_feed) console::err_text(missing_line_feed_note(verify.path, false) + "\n");
    const auto& mismatches = verified->payload_mismatches;
    if (!mismatches.empty()) console::err_text(payload_mismatch_warning(verify.path, mismatches));
    const auto hex = [](const std::optional<Sha256Digest>& digest) { return digest ? to_hex(*digest) : "none"; };
    console::out_line(console::paint(
        "[+] " + verify.path + ": " + std::to_string(scan.tail.entries) +
            (scan.tail.entries == 1 ? " entry" : " entries") + "; chain_hash and entry_hash chains intact",
        console::kBoldGreen));
    console::out_line("    - last chain_hash: " + hex(scan.tail.chain_hash));
    console::out_line("    - last entry_hash: " + hex(scan.tail.entry_hash));
    console::out_line("    - payload_hash recomputed from the catalogue's alert text: " +
                      std::to_string(verified->payloads_checked) + "; not checked (tender not in the catalogue): " +
                      std::to_string(verified->payloads_unchecked));
    if (!mismatches.empty()) {
        console::out_line("    - payload_hash differs from the catalogue's alert text: " +
                          std::to_string(mismatches.size()));
        co_return kPayloadsDifferStatus;
    }
    co_return 0;
}

// Reads both files, whatever the catalogue; the report goes to standard
// output, each fault to standard error (status 1).
asio::awaitable<int> run_front_end(const GstReconcileCommand& command, const Runtime&) {
    auto report = gst::reconcile_files(command.files);
    if (!report) {
        for (const Error& fault : report.error()) report_error(fault);
        co_return 1;
    }
    console::out_text(*report);
    co_return 0;
}

// The audit log, opened and checked before anything is served; the engine's
// dispatches go through it from then on. Its failure is reported the moment
// it happens, from the flush thread; one that leaves bytes in the file that
// may not be on disk ends the process there, before anything else can build
// on them.
std::expected<void, Error> open_audit_log(SentinelEngine& engine, const std::string& path) {
    auto writer = AuditLogWriter::open(path, [](const std::string& warning) { console::err_text(warning + "\n"); });
    if (!writer) return std::unexpected(std::move(writer.error()));
    (*writer)->attach(engine.audit_spine);
    (*writer)->report_failures_to([](const AuditLogWriter::Failure& failure) {
        report_error(failure.error);
        if (failure.unflushed_left) std::_Exit(1);
    });
    engine.audit_log = std::move(*writer);
    return {};
}

asio::awaitable<int> main_task(std::vector<std::string> args) {
    auto parsed = parse_command_line(args);
    if (auto* exit = std::get_if<CliExit>(&parsed)) {
        console::out_text(exit->out);
        console::err_text(exit->err);
        co_return exit->status;
    }
    // Without a subcommand, the dashboard on the default port.
    const CliCommand command = std::get<Cli>(parsed).command.value_or(UiCommand{});
    // Built only for a command that runs: help, version and refused command
    // lines never touch the catalogue. A catalogue file with a fault ends
    // the run here, before any front end has printed or served anything;
    // so does an audit log that does not check.
    EngineHandle engine;
    const std::vector<std::string>& files = std::get<Cli>(parsed).catalogues;
    if (files.empty()) {
        engine = make_engine();
    } else {
        auto loaded = load_catalogue_files(files, {}, ReaderOptions{std::get<Cli>(parsed).fields});
        if (!loaded) {
            for (const Error& fault : loaded.error()) report_error(fault);
            co_return 1;
        }
        // Said before any front end starts, so that nothing left out goes unseen.
        for (const std::string& warning : loaded->warnings) console::err_text("Warning: " + warning + "\n");
        engine = make_engine(with_records(seed_catalogue(), *std::move(loaded)));
    }
    const Runtime runtime{std::move(engine)};
    if (const auto& audit_log = std::get<Cli>(parsed).audit_log) {
        if (auto opened = open_audit_log(*runtime.engine, *audit_log); !opened) co_return exit_status(opened);
    }
    co_return co_await std::visit([&](const auto& chosen) { return run_front_end(chosen, runtime); }, command);
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
    using namespace quillon;
    platform::guard_standard_streams();
    platform::ignore_broken_pipe();
    platform::map_large_blocks_alone();
    std::vector<std::string> args = platform::command_line(argc, argv);

    int status = 1;
    try {
        // Everything runs on this one thread, the HUD's connections included:
        // they are short and mostly waiting, and handing them to other
        // threads cost more than serving them here. (A second event loop per
        // processor on a shared listener answered a fifth fewer requests:
        // every new connection woke both loops.)
        asio::io_context main_context(1);
        asio::co_spawn(main_context, main_task(std::move(args)),
                       [&status, &main_context](std::exception_ptr failure, int code) {
                           if (failure) {
                               try {
                                   std::rethrow_exception(failure);
                               } catch (const std::exception& e) {
                                   report_error(Error{e.what()});
                               } catch (...) {
                                   report_error(Error{"unknown failure"});
                               }
                               status = 1;
                           } else {
                               status = code;
                           }
                           // The run is over: HUD connections still open are
                           // dropped, not waited for.
                           main_context.stop();
                       });
        main_context.run();
    } catch (const std::system_error& e) {
        console::err_text(std::string("Failed building the Runtime: ") + e.what() + "\n");
        return 1;
    }
    return status;
}
