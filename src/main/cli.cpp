#include "cli.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "utf8.hpp"

namespace quillon {
namespace {

constexpr const char* kAbout =
    "Quillon - GeM Tenders, Bank Auctions & Public Procurement Hunting Radar "
    "(8-in-1 Zero-Cloud Sub-Millisecond Government Radar)";
constexpr const char* kAuthor = "Marrowgate AI Labs";
constexpr const char* kVersionText = "quillon 1.0.0";

// A rejected command line, reported in the shape users of command-line tools
// expect: what is wrong, the usage line, where to look next.
struct UsageError {
    std::string message;
    const CLI::App* app;  // whose usage line to show
};

std::string usage_line(const CLI::App& app, const std::string& program) {
    std::string path = program;
    for (const CLI::App* a = &app; a->get_parent() != nullptr; a = a->get_parent()) {
        path.insert(program.size(), " " + a->get_name());
    }
    if (app.get_parent() == nullptr) return fmt::format("Usage: {} [OPTIONS] [SUBCOMMAND]", path);
    if (app.get_name() == "help") return fmt::format("Usage: {} [COMMAND]", path);
    const auto takes_value = [](const CLI::Option* o) { return o->nonpositional() && !o->get_type_name().empty(); };
    if (app.get_options(takes_value).empty()) {
        return fmt::format("Usage: {}", path);
    }
    return fmt::format("Usage: {} [OPTIONS]", path);
}

CliExit rejected(const UsageError& e, const std::string& program) {
    return CliExit{2, "",
                   fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", e.message,
                               usage_line(*e.app, program))};
}

std::string usage_form(const CLI::Option& option) {
    return fmt::format("--{} <{}>", option.get_lnames().front(), option.get_type_name());
}

const CLI::Option* option_named(const CLI::App& app, std::string_view name) {
    for (const CLI::Option* o : app.get_options()) {
        if (!o->get_lnames().empty() && name == "--" + o->get_lnames().front()) return o;
    }
    return nullptr;
}

// Decimal digits only: CLI11's own integer reading also takes 0x10 and " 80".
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto significant = text.find_first_not_of('0');
    if (significant == std::string_view::npos) return 0;
    text.remove_prefix(significant);
    if (text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// What a standard float reader takes: decimal or exponent notation, an
// optional sign, inf, infinity and nan in any letter case. No hex, no spaces.
std::optional<double> parse_amount(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest one, as strtod gives.
        return std::strtod(std::string(text).c_str(), nullptr);
    }
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

struct Parsed {
    std::string ui_port = "7575";
    std::string daemon_port = "7575";
    std::string query = "Solar";
    std::string min_value = "0";
    std::string help_target;
};

void add_port(CLI::App& sub, std::string& target) {
    sub.add_option("-p,--port", target)->type_name("PORT")->default_str("7575");
}

// `--query=` attaches an empty value, which CLI11 reads as no value at all;
// as two words the empty value is kept, and `--port= 9` leaves 9 a surplus
// argument instead of taking it as the port.
std::vector<std::string> split_empty_attached_values(std::vector<std::string> words) {
    std::vector<std::string> out;
    out.reserve(words.size() + 1);
    bool options_ended = false;
    for (std::string& word : words) {
        if (word == "--") options_ended = true;
        if (!options_ended && word.size() > 3 && word.starts_with("--") && word.ends_with('=') &&
            word.find('=') == word.size() - 1) {
            word.pop_back();
            out.push_back(std::move(word));
            out.emplace_back();
            continue;
        }
        out.push_back(std::move(word));
    }
    return out;
}

// The first surplus argument of `app` itself, as the user typed its name:
// `--port=80` is reported as `--port`. Empty when there is none.
std::string first_extra(const CLI::App& app) {
    for (const std::string& word : app.remaining(false)) {
        if (word.empty() || word == "--") continue;
        if (word.starts_with("--") && word.find('=') != std::string::npos) return word.substr(0, word.find('='));
        return word;
    }
    return {};
}

// Whether `word` (as reported, so `--port` for `--port=80`) first occurs after
// the subcommand `name` on the command line.
bool follows(const std::vector<std::string>& words, const std::string& name, const std::string& word) {
    const auto sub = std::find(words.begin(), words.end(), name);
    const auto at = std::find_if(words.begin(), words.end(), [&](const std::string& w) {
        return w == word || (w.starts_with(word) && w.size() > word.size() && w[word.size()] == '=');
    });
    return sub != words.end() && at != words.end() && at > sub;
}

// Every text the program writes is UTF-8, error reports included.
std::string printable(std::string_view word) { return to_valid_utf8(word); }

std::string program_name(const std::vector<std::string>& args) {
    if (args.empty() || args.front().empty()) return "quillon";
    const std::string& path = args.front();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::variant<Cli, CliExit> parse_command_line(const std::vector<std::string>& args) {
    const std::string program = program_name(args);
    Parsed p;

    CLI::App app(kAbout, program);
    app.footer(kAuthor);
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", kVersionText, "Print version");
    app.require_subcommand(0, 1);

    CLI::App* ui = app.add_subcommand("ui", "Launch the Zero-Electron Web HUD Dashboard");
    add_port(*ui, p.ui_port);
    CLI::App* scan = app.add_subcommand("scan", "Run immediate tender search scan");
    scan->add_option("-q,--query", p.query)->type_name("QUERY")->default_str("Solar");
    scan->add_option("-m,--min-value", p.min_value)->type_name("MIN_VALUE")->default_str("0");
    CLI::App* daemon = app.add_subcommand("daemon", "Run 24x7 background sentinel daemon");
    add_port(*daemon, p.daemon_port);
    CLI::App* mcp = app.add_subcommand("mcp", "Run in Stdio JSON-RPC 2.0 AI MCP Server Mode");
    CLI::App* test = app.add_subcommand("test", "Run comprehensive 8-in-1 end-to-end verification tests");
    CLI::App* help = app.add_subcommand("help", "Print help, or the help of the given subcommand");
    help->add_option("COMMAND", p.help_target)->type_name("COMMAND");

    // Taken before parsing: once a subcommand is chosen, CLI11's help() gives
    // that subcommand's help, and `quillon help` must show the program's own.
    const std::string program_help = app.help();

    const std::vector<std::string> words =
        split_empty_attached_values(std::vector<std::string>(args.size() > 1 ? args.begin() + 1 : args.end(), args.end()));
    std::vector<std::string> rest(words.rbegin(), words.rend());  // CLI11 takes its arguments last first

    auto failing_app = [&]() -> const CLI::App* {
        const auto chosen = app.get_subcommands();
        return chosen.empty() ? &app : chosen.front();
    };

    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        return CliExit{0, app.help(), ""};
    } catch (const CLI::CallForAllHelp&) {
        return CliExit{0, program_help, ""};
    } catch (const CLI::CallForVersion& e) {
        return CliExit{0, std::string(e.what()) + "\n", ""};
    } catch (const CLI::ExtrasError&) {
        // CLI11 keeps a surplus argument with the command it was met in: an
        // unknown option before the subcommand stays with the program itself.
        const CLI::App* where = failing_app();
        std::string first = first_extra(*where);
        if (first.empty() && where != &app) {
            // Words after `--` land there too; those belong to the subcommand.
            first = first_extra(app);
            if (!first.empty() && !follows(words, where->get_name(), first)) where = &app;
        }
        if (where == &app && !first.empty() && first.front() != '-') {
            return rejected({fmt::format("unrecognized subcommand '{}'", printable(first)), where}, program);
        }
        return rejected({fmt::format("unexpected argument '{}' found", printable(first)), where}, program);
    } catch (const CLI::ArgumentMismatch& e) {
        const CLI::App* where = failing_app();
        const std::string what = e.what();
        const CLI::Option* option = option_named(*where, what.substr(0, what.find(':')));
        if (option != nullptr && option->count() > 1) {
            return rejected(
                {fmt::format("the argument '{}' cannot be used multiple times", usage_form(*option)), where},
                program);
        }
        if (option != nullptr) {
            return rejected(
                {fmt::format("a value is required for '{}' but none was supplied", usage_form(*option)), where},
                program);
        }
        return rejected({what, where}, program);
    } catch (const CLI::ParseError& e) {
        return rejected({e.what(), failing_app()}, program);
    }

    auto invalid = [&](const CLI::App& sub, std::string_view long_name, const std::string& value,
                       std::string_view reason) {
        const CLI::Option* option = option_named(sub, long_name);
        return rejected(
            {fmt::format("invalid value '{}' for '{}': {}", printable(value), usage_form(*option), reason), &sub},
            program);
    };

    if (help->parsed()) {
        if (p.help_target.empty()) return CliExit{0, program_help, ""};
        for (const CLI::App* sub : app.get_subcommands({})) {
            if (sub->get_name() == p.help_target) return CliExit{0, sub->help(program), ""};
        }
        return rejected({fmt::format("unrecognized subcommand '{}'", printable(p.help_target)), help}, program);
    }

    Cli cli;
    constexpr const char* kPortReason = "expected a decimal number from 0 to 65535";
    if (ui->parsed()) {
        const auto port = parse_port(p.ui_port);
        if (!port) return invalid(*ui, "--port", p.ui_port, kPortReason);
        cli.command = UiCommand{*port};
    } else if (scan->parsed()) {
        const auto amount = parse_amount(p.min_value);
        if (!amount) return invalid(*scan, "--min-value", p.min_value, "expected a number such as 1e7 or 2500000.50");
        if (!is_valid_utf8(p.query)) return invalid(*scan, "--query", p.query, "not valid UTF-8");
        cli.command = ScanCommand{p.query, *amount};
    } else if (daemon->parsed()) {
        const auto port = parse_port(p.daemon_port);
        if (!port) return invalid(*daemon, "--port", p.daemon_port, kPortReason);
        cli.command = DaemonCommand{*port};
    } else if (mcp->parsed()) {
        cli.command = McpCommand{};
    } else if (test->parsed()) {
        cli.command = TestCommand{};
    }
    return cli;
}

}  // namespace quillon
