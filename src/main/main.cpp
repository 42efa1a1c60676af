// quillon: one engine, five front ends. main() builds the runtime and drives
// the main task; the main task builds the engine, reads the command line and
// runs the chosen front end.
#include <algorithm>
#include <exception>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "cli.hpp"
#include "console.hpp"
#include "hud_server.hpp"
#include "mcp_server.hpp"
#include "reports.hpp"
#include "verification.hpp"

namespace quillon {
namespace {

void report_error(const Error& error) {
    std::string text = "Error: " + error.message + "\n";
    if (!error.causes.empty()) {
        text += "\nCaused by:\n";
        for (std::size_t i = 0; i < error.causes.size(); ++i) {
            text += error.causes.size() == 1 ? "    " + error.causes[i] + "\n"
                                             : "    " + std::to_string(i) + ": " + error.causes[i] + "\n";
        }
    }
    console::err_text(text);
}

int exit_status(const std::expected<void, Error>& outcome) {
    if (outcome) return 0;
    report_error(outcome.error());
    return 1;
}

asio::awaitable<int> main_task(std::vector<std::string> args, asio::any_io_executor workers) {
    EngineHandle engine = make_engine();

    auto parsed = parse_command_line(args);
    if (auto* exit = std::get_if<CliExit>(&parsed)) {
        (void)console::write_all(console::kStdout, exit->out);
        console::err_text(exit->err);
        co_return exit->status;
    }
    const Cli& cli = std::get<Cli>(parsed);

    if (!cli.command) {
        print_banner();
        co_return exit_status(co_await HudServer::run(engine, kDefaultPort, workers));
    }
    if (std::holds_alternative<McpCommand>(*cli.command)) {
        co_return exit_status(McpServer::run(engine));
    }
    print_banner();
    if (const auto* ui = std::get_if<UiCommand>(&*cli.command)) {
        co_return exit_status(co_await HudServer::run(engine, ui->port, workers));
    }
    if (const auto* scan = std::get_if<ScanCommand>(&*cli.command)) {
        run_scan(*engine, scan->query, scan->min_value);
        co_return 0;
    }
    if (const auto* daemon = std::get_if<DaemonCommand>(&*cli.command)) {
        print_daemon_screen(daemon->port);
        co_return exit_status(co_await HudServer::run(engine, daemon->port, workers));
    }
    co_return exit_status(run_verification(*engine));
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
    using namespace quillon;
    console::guard_standard_descriptors();
    console::ignore_broken_pipe();
    std::vector<std::string> args(argv, argv + argc);

    int status = 1;
    try {
        // The main task runs on this thread; connection tasks on the workers.
        asio::io_context main_context(1);
        asio::thread_pool workers(std::max(1u, std::thread::hardware_concurrency()));
        asio::co_spawn(main_context, main_task(std::move(args), workers.get_executor()),
                       [&status](std::exception_ptr failure, int code) {
                           if (failure) {
                               try {
                                   std::rethrow_exception(failure);
                               } catch (const std::exception& e) {
                                   report_error(Error{e.what(), {}});
                               } catch (...) {
                                   report_error(Error{"unknown failure", {}});
                               }
                               status = 1;
                               return;
                           }
                           status = code;
                       });
        main_context.run();
        // Tasks still alive (HUD connections) are dropped with the pool.
        workers.stop();
        workers.join();
    } catch (const std::system_error& e) {
        console::err_text(std::string("Failed building the Runtime: ") + e.what() + "\n");
        return 1;
    }
    return status;
}
