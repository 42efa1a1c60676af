#include "main/cli.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "base/version.hpp"
#include "engine/catalogue/fields.hpp"
#include "text/utf8.hpp"

namespace quillon {
namespace {

constexpr const char* kAbout =
    "Quillon - GeM Tenders, Bank Auctions & Public Procurement Hunting Radar "
    "(8-in-1 Zero-Cloud Sub-Millisecond Government Radar)";
constexpr const char* kAuthor = "Marrowgate AI Labs";
std::string version_text() { return std::string("quillon ") + kVersion; }

// A rejected command line, reported in the shape users of command-line tools
// expect: what is wrong, the usage line, where to look next.
struct UsageError {
    std::string message;
    const CLI::App* app;  // whose usage line to show
};

// --audit-log PATH, on the program itself and on each command that
// dispatches. It is left out of the usage lines, which stay as they read
// without it.
constexpr const char* kAuditLogName = "--audit-log";

bool is_audit_log_option(const CLI::Option& option) {
    return !option.get_lnames().empty() && "--" + option.get_lnames().front() == kAuditLogName;
}

void add_audit_log_option(CLI::App& app) {
    app.add_option(kAuditLogName, "Write every alert dispatch to this durable, verifiable log before answering it")
        ->type_name("PATH");
}

std::optional<std::string> audit_log_given(const CLI::App& app) {
    const CLI::Option* option = app.get_option_no_throw(kAuditLogName);
    if (option == nullptr || option->count() == 0) return std::nullopt;
    return option->as<std::string>();
}

// A command's operands after its usage line, as " <PATH>".
std::string positional_operands(const CLI::App& app) {
    if (app.get_name() == "help") return {};
    std::string out;
    for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        out += " <" + o->get_name() + ">";
    }
    return out;
}

std::string usage_line(const CLI::App& app, const std::string& program) {
    std::string path = program;
    for (const CLI::App* a = &app; a->get_parent() != nullptr; a = a->get_parent()) {
        path.insert(program.size(), " " + a->get_name());
    }
    if (app.get_parent() == nullptr) return fmt::format("Usage: {} [OPTIONS] [SUBCOMMAND]", path);
    if (app.get_name() == "help") return fmt::format("Usage: {} [COMMAND]", path);
    if (!app.get_subcommands({}).empty()) return fmt::format("Usage: {} <COMMAND>", path);
    // --catalogue, --field and --audit-log are left out: the usage lines of the
    // commands that had no options before they came stay as they were.
    const auto takes_value = [](const CLI::Option* o) {
        return o->nonpositional() && !o->get_type_name().empty() && o->get_name() != "--catalogue" &&
               o->get_name() != "--field" &&
               !is_audit_log_option(*o);
    };
    const std::string operands = positional_operands(app);
    if (app.get_options(takes_value).empty()) {
        return fmt::format("Usage: {}{}", path, operands);
    }
    return fmt::format("Usage: {} [OPTIONS]{}", path, operands);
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

using Parsed = std::variant<Cli, CliExit>;

// What every subcommand's check needs besides its own options.
struct Context {
    std::string program;       // the name in usage lines
    // The program's own help as it reads before any parse (a parse changes
    // what help() shows). Made on demand from a fresh parser: building the
    // help text was a sixth of the work of a run that never prints it.
    std::function<std::string()> program_help;
};

// One subcommand: its setup adds it to the parser, its options bound to a
// struct of texts that holds the defaults; once a parse has chosen it, `make`
// checks those texts and gives its command, its output or the rejected line.
struct Subcommand {
    const CLI::App* app;
    std::function<Parsed(const Context&)> make;
};

constexpr const char* kPortReason = "expected a decimal number from 0 to 65535";

CliExit invalid(const CLI::App& sub, std::string_view long_name, const std::string& value, std::string_view reason,
                const std::string& program) {
    const CLI::Option* option = option_named(sub, long_name);
    return rejected(
        {fmt::format("invalid value '{}' for '{}': {}", printable(value), usage_form(*option), reason), &sub},
        program);
}

// Options are read as texts and checked here, not by CLI11: its number
// readers accept forms (0x10, " 80") that this command line refuses.
struct PortOptions {
    std::string port = std::to_string(kDefaultPort);
};

template <class Command>
Subcommand setup_port_command(CLI::App& app, const char* name, const char* about) {
    auto options = std::make_shared<PortOptions>();
    CLI::App* sub = app.add_subcommand(name, about);
    sub->add_option("-p,--port", options->port)->type_name("PORT")->capture_default_str();
    add_audit_log_option(*sub);
    return {sub, [sub, options](const Context& context) -> Parsed {
                const auto port = parse_port(options->port);
                if (!port) return invalid(*sub, "--port", options->port, kPortReason, context.program);
                return Cli{Command{*port}, {}};
            }};
}

Subcommand setup_ui(CLI::App& app) {
    return setup_port_command<UiCommand>(app, "ui", "Launch the Zero-Electron Web HUD Dashboard");
}

Subcommand setup_daemon(CLI::App& app) {
    return setup_port_command<DaemonCommand>(app, "daemon", "Run 24x7 background sentinel daemon");
}

struct ScanOptions {
    std::string query = ScanCommand{}.query;
    std::string min_value = fmt::format("{}", ScanCommand{}.min_value);
    std::string limit;
    std::string format = "text";
};

// Decimal digits only, as the port: a count of matches to print.
std::optional<std::size_t> parse_limit(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<ScanFormat> parse_format(std::string_view text) {
    if (text == "text") return ScanFormat::text;
    if (text == "json") return ScanFormat::json;
    if (text == "csv") return ScanFormat::csv;
    return std::nullopt;
}

Subcommand setup_scan(CLI::App& app) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* scan = app.add_subcommand("scan", "Run immediate tender search scan");
    scan->add_option("-q,--query", options->query)->type_name("QUERY")->capture_default_str();
    scan->add_option("-m,--min-value", options->min_value)->type_name("MIN_VALUE")->capture_default_str();
    scan->add_option("--limit", options->limit, "Print only the first N matches (the count still gives them all)")
        ->type_name("N");
    scan->add_option("--format", options->format,
                     "text: the report; json or csv: the matching tenders alone, for a pipe")
        ->type_name("FORMAT")
        ->capture_default_str();
    return {scan, [scan, options](const Context& context) -> Parsed {
                const auto amount = parse_amount(options->min_value);
                if (!amount) {
                    return invalid(*scan, "--min-value", options->min_value,
                                   "expected a number such as 1e7 or 2500000.50", context.program);
                }
                if (!is_valid_utf8(options->query)) {
                    return invalid(*scan, "--query", options->query, "not valid UTF-8", context.program);
                }
                std::optional<std::size_t> limit;
                if (scan->count("--limit") != 0) {
                    limit = parse_limit(options->limit);
                    if (!limit) {
                        return invalid(*scan, "--limit", options->limit, "expected a decimal number of matches",
                                       context.program);
                    }
                }
                const auto format = parse_format(options->format);
                if (!format) return invalid(*scan, "--format", options->format, "expected text, json or csv", context.program);
                return Cli{ScanCommand{options->query, *amount, limit, *format}, {}};
            }};
}

template <class Command>
Subcommand setup_plain_command(CLI::App& app, const char* name, const char* about) {
    return {app.add_subcommand(name, about), [](const Context&) -> Parsed { return Cli{Command{}, {}}; }};
}

Subcommand setup_mcp(CLI::App& app) {
    Subcommand mcp = setup_plain_command<McpCommand>(app, "mcp", "Run in Stdio JSON-RPC 2.0 AI MCP Server Mode");
    add_audit_log_option(*app.get_subcommand("mcp"));
    return mcp;
}

Subcommand setup_test(CLI::App& app) {
    return setup_plain_command<TestCommand>(app, "test", "Run comprehensive 8-in-1 end-to-end verification tests");
}

// `audit verify PATH`; `audit` alone is refused for want of its subcommand.
Subcommand setup_audit(CLI::App& app) {
    auto path = std::make_shared<std::string>();
    CLI::App* audit = app.add_subcommand("audit", "Check a durable audit log");
    CLI::App* verify = audit->add_subcommand("verify", "Check an audit log's entries and both of its hash chains");
    verify->add_option("PATH", *path, "The log to check")->type_name("PATH");
    audit->require_subcommand(0, 1);
    return {audit, [audit, verify, path](const Context& context) -> Parsed {
                if (audit->get_subcommands().empty()) {
                    return rejected({"'audit' requires a subcommand: verify", audit}, context.program);
                }
                if (verify->get_option("PATH")->count() == 0) {
                    return rejected({"the argument '<PATH>' is required", verify}, context.program);
                }
                return Cli{AuditVerifyCommand{*path}};
            }};
}

struct GstOptions {
    std::string books;
    std::string gstr2b;
    std::string format = "text";
    std::string tolerance = "1";
    std::string date_window = std::to_string(gst::Settings{}.date_window);
    std::vector<std::string> fields;
};

// NAME=LABEL for a register column, or why it is not one.
std::expected<gst::RegisterLabel, std::string> register_label(std::string_view given) {
    const std::size_t equals = given.find('=');
    const std::string_view name = given.substr(0, equals);
    const auto& names = gst::register_field_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        std::string listed;
        for (const std::string_view known : names) listed += (listed.empty() ? "" : ", ") + std::string(known);
        return std::unexpected(fmt::format("NAME must be one of {}", listed));
    }
    if (equals == std::string_view::npos || equals + 1 == given.size()) {
        return std::unexpected(std::string("expected NAME=LABEL with a LABEL"));
    }
    return gst::RegisterLabel{std::string(name), std::string(given.substr(equals + 1))};
}

// `gst reconcile`; `gst` alone is refused for want of its subcommand.
Subcommand setup_gst(CLI::App& app) {
    auto options = std::make_shared<GstOptions>();
    CLI::App* gst = app.add_subcommand("gst", "Reconcile GST returns");
    CLI::App* reconcile =
        gst->add_subcommand("reconcile", "Match the purchase register against GSTR-2B, invoice by invoice");
    reconcile->add_option("--books", options->books, "The purchase register (CSV)")->type_name("REGISTER.csv");
    reconcile->add_option("--gstr2b", options->gstr2b, "The GSTR-2B statement as the portal gives it (JSON)")
        ->type_name("2B.json");
    reconcile->add_option("--format", options->format, "text: the report; json: one document; csv: a row per finding")
        ->type_name("FORMAT")
        ->capture_default_str();
    reconcile->add_option("--tolerance", options->tolerance, "How far each amount may differ, in rupees")
        ->type_name("RUPEES")
        ->capture_default_str();
    reconcile->add_option("--date-window", options->date_window, "How many days apart the dates of a near match may be")
        ->type_name("DAYS")
        ->capture_default_str();
    reconcile->add_option("--field", options->fields, "Read the register field NAME from the column LABEL; repeatable")
        ->type_name("NAME=LABEL")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    gst->require_subcommand(0, 1);
    return {gst, [gst, reconcile, options](const Context& context) -> Parsed {
                if (gst->get_subcommands().empty()) {
                    return rejected({"'gst' requires a subcommand: reconcile", gst}, context.program);
                }
                for (const char* required : {"--books", "--gstr2b"}) {
                    if (reconcile->count(required) == 0) {
                        return rejected({fmt::format("the argument '{}' is required",
                                                     usage_form(*option_named(*reconcile, required))),
                                         reconcile},
                                        context.program);
                    }
                }
                GstReconcileCommand command;
                command.files.books = options->books;
                command.files.gstr2b = options->gstr2b;
                if (options->format == "text") command.files.format = gst::ReportFormat::text;
                else if (options->format == "json") command.files.format = gst::ReportFormat::json;
                else if (options->format == "csv") command.files.format = gst::ReportFormat::csv;
                else return invalid(*reconcile, "--format", options->format, "expected text, json or csv", context.program);
                const auto tolerance = gst::read_paise(options->tolerance);
                if (!tolerance || *tolerance < 0 || options->tolerance.find_first_not_of("0123456789.") != std::string::npos) {
                    return invalid(*reconcile, "--tolerance", options->tolerance, "expected rupees such as 1 or 0.50",
                                   context.program);
                }
                command.files.settings.tolerance = *tolerance;
                const auto window = parse_limit(options->date_window);
                if (!window || *window > 3660) {
                    return invalid(*reconcile, "--date-window", options->date_window,
                                   "expected a decimal number of days up to 3660", context.program);
                }
                command.files.settings.date_window = static_cast<int>(*window);
                for (const std::string& given : options->fields) {
                    auto label = register_label(given);
                    if (!label) return invalid(*reconcile, "--field", given, label.error(), context.program);
                    command.files.labels.push_back(*std::move(label));
                }
                return Cli{std::move(command)};
            }};
}

Subcommand setup_help(CLI::App& app) {
    auto target = std::make_shared<std::string>();
    CLI::App* help = app.add_subcommand("help", "Print help, or the help of the given subcommand");
    help->add_option("COMMAND", *target)->type_name("COMMAND");
    return {help, [&app, help, target](const Context& context) -> Parsed {
                // Without a target, the program's own: once a subcommand is
                // chosen, CLI11's help() would give that subcommand's.
                if (target->empty()) return CliExit{0, context.program_help(), ""};
                for (const CLI::App* sub : app.get_subcommands({})) {
                    if (sub->get_name() == *target) return CliExit{0, sub->help(context.program), ""};
                }
                return rejected({fmt::format("unrecognized subcommand '{}'", printable(*target)), help},
                                context.program);
            }};
}

// Every subcommand, in the order that help lists them.
constexpr Subcommand (*kSetups[])(CLI::App&) = {setup_ui,   setup_scan,  setup_daemon, setup_mcp,
                                                 setup_test, setup_audit, setup_gst,  setup_help};
static_assert(std::size(kSetups) == std::variant_size_v<CliCommand> + 1, "one setup per command, and help's");

constexpr const char* kCatalogueHelp =
    "Load tenders and bank auctions from a JSON Lines (.jsonl, .ndjson), JSON (.json) or CSV (.csv) file in place of "
    "the built-in ones: our own layout, OCDS or a portal's export; - reads standard input; repeatable";
constexpr const char* kFieldHelp =
    "Read the tender field NAME from the column LABEL (CSV) or the path LABEL (JSON, as tender/items/0/description) "
    "of every catalogue file; repeatable";

// The commands that serve, print or check against the catalogue take
// --catalogue after their name as well (`audit` after `verify`, the command
// it runs); `test` checks the built-in one and takes none.
constexpr std::string_view kTakeCatalogue[] = {"ui", "scan", "daemon", "mcp", "audit"};

// The paths each --catalogue gave and the labels each --field gave: before
// the subcommand, then after it.
struct CatalogueOptions {
    std::vector<std::string> paths;
    std::vector<std::string> fields;
};
struct CataloguePaths {
    CatalogueOptions before;
    std::vector<std::unique_ptr<CatalogueOptions>> after;  // one per command in kTakeCatalogue
};

void add_catalogue_option(CLI::App& app, CatalogueOptions& given) {
    // One path a time, so that a subcommand's name after a path is never taken for a second one.
    app.add_option("--catalogue", given.paths, kCatalogueHelp)->type_name("PATH")->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--field", given.fields, kFieldHelp)->type_name("NAME=LABEL")->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// NAME=LABEL as a field label, or why it is not one.
std::expected<FieldLabel, std::string> field_label(std::string_view given) {
    const std::size_t equals = given.find('=');
    const std::string_view name = given.substr(0, equals);
    constexpr auto kNames = field_names<Tender>();
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) {
        std::string names;
        for (const std::string_view known : kNames) names += (names.empty() ? "" : ", ") + std::string(known);
        return std::unexpected(fmt::format("NAME must be one of {}", names));
    }
    if (equals == std::string_view::npos || equals + 1 == given.size()) {
        return std::unexpected(std::string("expected NAME=LABEL with a LABEL"));
    }
    return FieldLabel{std::string(name), std::string(given.substr(equals + 1))};
}

// Binds the program's flags and every subcommand to `app`.
std::vector<Subcommand> set_up(CLI::App& app, CataloguePaths& catalogues) {
    app.footer(kAuthor);
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", version_text(), "Print version");
    app.require_subcommand(0, 1);
    add_catalogue_option(app, catalogues.before);
    add_audit_log_option(app);
    std::vector<Subcommand> subcommands;
    for (const auto setup : kSetups) subcommands.push_back(setup(app));
    for (const std::string_view name : kTakeCatalogue) {
        catalogues.after.push_back(std::make_unique<CatalogueOptions>());
        CLI::App* command = app.get_subcommand(std::string(name));
        if (name == "audit") command = command->get_subcommand("verify");
        add_catalogue_option(*command, *catalogues.after.back());
    }
    return subcommands;
}

// The command lines a one-shot run is most often started with: nothing, the
// version, or one command with its defaults. Setting up the parser is most of
// such a run's own work, so these are answered without it; the full parser
// gives the same answer for each (the unit tests hold both to that).
std::optional<Parsed> parse_without_parser(const std::vector<std::string>& args) {
    if (args.size() <= 1) return Cli{};
    if (args.size() > 2) return std::nullopt;
    const std::string_view word = args[1];
    if (word == "--version" || word == "-V") return CliExit{0, version_text() + "\n", ""};
    if (word == "ui") return Cli{UiCommand{}, {}};
    if (word == "scan") return Cli{ScanCommand{}, {}};
    if (word == "daemon") return Cli{DaemonCommand{}, {}};
    if (word == "mcp") return Cli{McpCommand{}, {}};
    if (word == "test") return Cli{TestCommand{}, {}};
    return std::nullopt;
}

// The command `made` for `chosen`, with the --audit-log given before it or
// after it. A command that does not take the option refuses it as it
// refuses any argument it does not take.
Parsed with_audit_log(Parsed made, const CLI::App& app, const CLI::App& chosen, const std::string& program) {
    Cli* cli = std::get_if<Cli>(&made);
    if (cli == nullptr) return made;
    const std::optional<std::string> before = audit_log_given(app);
    const CLI::Option* own = chosen.get_option_no_throw(kAuditLogName);
    if (before && own == nullptr) {
        return rejected({fmt::format("unexpected argument '{}' found", kAuditLogName), &chosen}, program);
    }
    cli->audit_log = audit_log_given(chosen);
    if (before && cli->audit_log) {
        return rejected({fmt::format("the argument '{}' cannot be used multiple times", usage_form(*own)), &chosen},
                        program);
    }
    if (before) cli->audit_log = before;
    return made;
}

}  // namespace

std::variant<Cli, CliExit> parse_command_line(const std::vector<std::string>& args) {
    if (auto quick = parse_without_parser(args)) return *std::move(quick);
    return parse_command_line_in_full(args);
}

std::variant<Cli, CliExit> parse_command_line_in_full(const std::vector<std::string>& args) {
    const std::string program = program_name(args);

    CLI::App app(kAbout, program);
    CataloguePaths catalogues;
    const std::vector<Subcommand> subcommands = set_up(app, catalogues);
    const Context context{program, [&program] {
                              CLI::App fresh(kAbout, program);
                              CataloguePaths unused;
                              (void)set_up(fresh, unused);
                              return fresh.help();
                          }};

    const std::vector<std::string> words =
        split_empty_attached_values(std::vector<std::string>(args.size() > 1 ? args.begin() + 1 : args.end(), args.end()));
    std::vector<std::string> rest(words.rbegin(), words.rend());  // CLI11 takes its arguments last first

    // The innermost command chosen (`audit verify` has one inside another).
    auto failing_app = [&]() -> const CLI::App* {
        const CLI::App* at = &app;
        for (auto chosen = at->get_subcommands(); !chosen.empty(); chosen = at->get_subcommands()) at = chosen.front();
        return at;
    };

    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        return CliExit{0, app.help(), ""};
    } catch (const CLI::CallForAllHelp&) {
        return CliExit{0, context.program_help(), ""};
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

    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty()) {  // no subcommand: the dashboard
        Cli cli{.command = std::nullopt, .catalogues = std::move(catalogues.before.paths), .audit_log = audit_log_given(app)};
        for (const std::string& given : catalogues.before.fields) {
            auto label = field_label(given);
            if (!label) return invalid(app, "--field", given, label.error(), program);
            cli.fields.push_back(*std::move(label));
        }
        return cli;
    }
    for (const Subcommand& sub : subcommands) {
        if (sub.app != chosen.front()) continue;
        Parsed parsed = with_audit_log(sub.make(context), app, *chosen.front(), program);
        Cli* cli = std::get_if<Cli>(&parsed);
        if (cli == nullptr) return parsed;
        const auto takes = std::find(std::begin(kTakeCatalogue), std::end(kTakeCatalogue), sub.app->get_name());
        if (takes == std::end(kTakeCatalogue)) {
            // Given before a command that takes none, it is refused as that
            // command refuses it when it comes after the command's name.
            if (!catalogues.before.paths.empty()) {
                return rejected({"unexpected argument '--catalogue' found", sub.app}, program);
            }
            if (!catalogues.before.fields.empty()) {
                return rejected({"unexpected argument '--field' found", sub.app}, program);
            }
            return parsed;
        }
        cli->catalogues = std::move(catalogues.before.paths);
        const CatalogueOptions& after = *catalogues.after[static_cast<std::size_t>(takes - std::begin(kTakeCatalogue))];
        cli->catalogues.insert(cli->catalogues.end(), after.paths.begin(), after.paths.end());
        const auto label_each = [&](const std::vector<std::string>& given, const CLI::App& where) -> std::optional<CliExit> {
            for (const std::string& one : given) {
                auto label = field_label(one);
                if (!label) return invalid(where, "--field", one, label.error(), program);
                cli->fields.push_back(*std::move(label));
            }
            return std::nullopt;
        };
        if (auto refused = label_each(catalogues.before.fields, app)) return *refused;
        const CLI::App* command = sub.app->get_name() == "audit" ? sub.app->get_subcommand("verify") : sub.app;
        if (auto refused = label_each(after.fields, *command)) return *refused;
        return parsed;
    }
    // Only a subcommand added to the parser outside kSetups gets here.
    throw std::logic_error("subcommand '" + chosen.front()->get_name() + "' has no setup");
}

}  // namespace quillon
