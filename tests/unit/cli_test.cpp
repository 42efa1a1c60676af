/*
 * Feeds argument lists to the command-line parser and checks what comes back: a Cli holding the
 * chosen command and its options, or a CliExit holding a status and the text for each output
 * stream. Helpers put a program name in front of the words, since the parser takes the whole
 * argument vector, and as_typed turns the words into a label for failure messages. Accepted lines
 * are compared by value, refused lines by status 2 and their report, and help and version by
 * status 0 and their text. Several tables tell commands apart by their index in the CliCommand
 * variant, so they depend on the order of its alternatives.
 */
#include "main/cli.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Takes the words by value so that it can put the program path in front of them; a table row then
// holds just what is typed after the program name. For {"ui", "-p", "8080"} the parser receives
// four words.
std::variant<Cli, CliExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/local/bin/quillon");
    return parse_command_line(words);
}

// Puts quotes around each word so that an empty word, or one with a space in it, stays visible in
// a failure message: {"ui", "--port", ""} gives 'ui' '--port' ''. No words at all give an empty
// text.
std::string as_typed(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words) {
        // Testing the text rather than the word works even when the first word is empty: each word
        // adds at least its two quotes, so the text is empty only before the first one.
        if (!text.empty()) text.push_back(' ');
        text.append("'").append(w).append("'");
    }
    return text;
}

TEST(CommandLine, AcceptedLines) {
    struct Case {
        std::vector<std::string> words;
        // Holds nullopt for a line without a subcommand, which is accepted and leaves Cli::command
        // empty.
        std::optional<CliCommand> command;
    };
    // The port rows cover the short, long and joined spellings, the default of 7575 when the
    // option is absent, and both ends of the range, 0 and 65535. A leading zero does not mean
    // octal: 08080 reads as 8080.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"ui"}, UiCommand{7575}},
        {{"ui", "-p", "8080"}, UiCommand{8080}},
        {{"ui", "--port", "8080"}, UiCommand{8080}},
        {{"ui", "--port=8080"}, UiCommand{8080}},
        {{"ui", "--port", "0"}, UiCommand{0}},
        {{"ui", "--port", "65535"}, UiCommand{65535}},
        {{"ui", "--port", "08080"}, UiCommand{8080}},
        {{"daemon", "-p", "9000"}, DaemonCommand{9000}},
        {{"daemon"}, DaemonCommand{7575}},
        {{"mcp"}, McpCommand{}},
        {{"test"}, TestCommand{}},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.words);
        // Has to be an ASSERT, which leaves the test at once: std::get on the next line throws if
        // the result is a CliExit.
        ASSERT_TRUE(std::holds_alternative<Cli>(result)) << as_typed(c.words);
        const Cli& cli = std::get<Cli>(result);
        // Both sides must agree on having a command before either optional is dereferenced below.
        ASSERT_EQ(cli.command.has_value(), c.command.has_value()) << as_typed(c.words);
        if (!c.command) continue;
        // Once the indexes are equal, the std::get calls on the expected command below cannot
        // throw. For mcp and test, which have no port, this comparison is the whole check.
        ASSERT_EQ(cli.command->index(), c.command->index()) << as_typed(c.words);
        if (const auto* ui = std::get_if<UiCommand>(&*cli.command)) {
            EXPECT_EQ(ui->port, std::get<UiCommand>(*c.command).port) << as_typed(c.words);
        }
        if (const auto* daemon = std::get_if<DaemonCommand>(&*cli.command)) {
            EXPECT_EQ(daemon->port, std::get<DaemonCommand>(*c.command).port) << as_typed(c.words);
        }
    }
}

TEST(CommandLine, ScanValues) {
    struct Case {
        std::vector<std::string> words;
        std::string query;
        double min_value;
    };
    // Leaving both options out gives the query Solar and the minimum 0, but an empty query that
    // was typed stays empty and is not replaced by the default. The joined form is split at its
    // first equals sign, so --query=a=b yields a=b. A value too large for a double, such as 1e400,
    // becomes infinity and is not refused. One leading plus or minus, a leading point and a
    // trailing point are accepted too.
    const Case cases[] = {
        {{"scan"}, "Solar", 0.0},
        {{"scan", "-q", "delhi", "-m", "1e7"}, "delhi", 1e7},
        {{"scan", "--query", "", "--min-value", "100000000"}, "", 1e8},
        {{"scan", "--query=it's", "--min-value=2500000.50"}, "it's", 2500000.5},
        {{"scan", "-m", "-5"}, "Solar", -5.0},
        {{"scan", "-m", "+1e7"}, "Solar", 1e7},
        {{"scan", "-m", "inf"}, "Solar", INFINITY},
        {{"scan", "-m", "Infinity"}, "Solar", INFINITY},
        {{"scan", "-m", "1e400"}, "Solar", INFINITY},
        {{"scan", "-m", ".5"}, "Solar", 0.5},
        {{"scan", "--query="}, "", 0.0},
        {{"scan", "--query=a=b"}, "a=b", 0.0},
        {{"scan", "-q", "\xce\xa3\xe0\xa4\xa6"}, "\xce\xa3\xe0\xa4\xa6", 0.0},
        {{"scan", "-m", "5."}, "Solar", 5.0},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<Cli>(result)) << as_typed(c.words);
        // Each row starts with scan, so std::get throws, and the test fails, if the parser chose
        // another command.
        const auto& scan = std::get<ScanCommand>(*std::get<Cli>(result).command);
        EXPECT_EQ(scan.query, c.query) << as_typed(c.words);
        // Compares the doubles exactly, with no tolerance: 2500000.50 and 2500000.5 must read as
        // the same double, and infinity equals itself.
        EXPECT_EQ(scan.min_value, c.min_value) << as_typed(c.words);
    }
    // NaN is equal to nothing, not even to itself, so a table row compared with EXPECT_EQ could
    // not pass; isnan checks it here instead.
    const auto nan_scan = parse({"scan", "-m", "nan"});
    EXPECT_TRUE(std::isnan(std::get<ScanCommand>(*std::get<Cli>(nan_scan).command).min_value));
}

TEST(CommandLine, RejectedLinesExitTwoWithAUsageReport) {
    struct Case {
        std::vector<std::string> words;
        // Compared as the beginning of the report, so a row may stop before an explanation that
        // follows on the same line.
        std::string first_line;
        // Shows how far the parser had got: a mistake after ui is reported with the usage of ui,
        // while an option placed ahead of the subcommand, as in -p 80 ui, is reported with the
        // usage of the program.
        std::string usage;
    };
    // A port is made of decimal digits and nothing else, up to 65535, so a sign, a space, 0x10 and
    // the empty value are refused along with 65536. A scan minimum may carry one sign but not two,
    // hence +-5. An equals sign with nothing after it still counts as a value: in --port= 9 the
    // option does not take the 9, which is then refused as a stray argument, while --port= alone
    // is refused for its empty value.
    const Case cases[] = {
        {{"ui", "--port", "65536"}, "error: invalid value '65536' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"ui", "--port", "-1"}, "error: invalid value '-1' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"ui", "--port", "abc"}, "error: invalid value 'abc' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"ui", "--port", "0x10"}, "error: invalid value '0x10' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"ui", "--port", " 80"}, "error: invalid value ' 80' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"ui", "--port", "+80"}, "error: invalid value '+80' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"ui", "--port", ""}, "error: invalid value '' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"daemon", "-p", "70000"}, "error: invalid value '70000' for '--port <PORT>'",
         "Usage: quillon daemon [OPTIONS]"},
        {{"ui", "--port"}, "error: a value is required for '--port <PORT>' but none was supplied",
         "Usage: quillon ui [OPTIONS]"},
        {{"scan", "--min-value", "abc"}, "error: invalid value 'abc' for '--min-value <MIN_VALUE>'",
         "Usage: quillon scan [OPTIONS]"},
        {{"scan", "--min-value", "0x10"}, "error: invalid value '0x10' for '--min-value <MIN_VALUE>'",
         "Usage: quillon scan [OPTIONS]"},
        {{"scan", "--min-value", " 5"}, "error: invalid value ' 5' for '--min-value <MIN_VALUE>'",
         "Usage: quillon scan [OPTIONS]"},
        {{"scan", "-m", "+-5"}, "error: invalid value '+-5' for '--min-value <MIN_VALUE>'",
         "Usage: quillon scan [OPTIONS]"},
        {{"scan", "Solar"}, "error: unexpected argument 'Solar' found", "Usage: quillon scan [OPTIONS]"},
        {{"scan", "--bogus"}, "error: unexpected argument '--bogus' found", "Usage: quillon scan [OPTIONS]"},
        {{"mcp", "extra"}, "error: unexpected argument 'extra' found", "Usage: quillon mcp"},
        {{"frobnicate"}, "error: unrecognized subcommand 'frobnicate'", "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        {{"--port", "8080"}, "error: unexpected argument '--port' found", "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        {{"help", "nope"}, "error: unrecognized subcommand 'nope'", "Usage: quillon help [COMMAND]"},
        {{"ui", "--port=", "9"}, "error: unexpected argument '9' found", "Usage: quillon ui [OPTIONS]"},
        {{"ui", "--port="}, "error: invalid value '' for '--port <PORT>'", "Usage: quillon ui [OPTIONS]"},
        {{"scan", "-q", "a", "-q", "b"}, "error: the argument '--query <QUERY>' cannot be used multiple times",
         "Usage: quillon scan [OPTIONS]"},
        {{"ui", "-p", "1", "-p", "2"}, "error: the argument '--port <PORT>' cannot be used multiple times",
         "Usage: quillon ui [OPTIONS]"},
        {{"-x", "ui"}, "error: unexpected argument '-x' found", "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        {{"-p", "80", "ui"}, "error: unexpected argument '-p' found", "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        {{"--port=80", "ui"}, "error: unexpected argument '--port' found", "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        {{"scan", "--", "foo"}, "error: unexpected argument 'foo' found", "Usage: quillon scan [OPTIONS]"},
        // Every text the program writes is UTF-8, so the byte is shown as U+FFFD.
        {{"scan", "-q", "Sol\xff" "ar"}, "error: invalid value 'Sol\xef\xbf\xbd" "ar' for '--query <QUERY>': not valid UTF-8",
         "Usage: quillon scan [OPTIONS]"},
        {{"fr\xc3"}, "error: unrecognized subcommand 'fr\xef\xbf\xbd'", "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        // An unpaired surrogate from a Windows command line, as the platform layer hands it over.
        {{"scan", "-q", "Sol\xed\xa0\x80" "ar"},
         "error: invalid value 'Sol\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "ar' for '--query <QUERY>': not valid UTF-8",
         "Usage: quillon scan [OPTIONS]"},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << as_typed(c.words);
        const CliExit& exit = std::get<CliExit>(result);
        EXPECT_EQ(exit.status, 2) << as_typed(c.words);
        // A refused line must leave standard output empty, so that a program reading from a pipe
        // never gets the report as data.
        EXPECT_EQ(exit.out, "") << as_typed(c.words);
        // Cuts the report down to the length of the expected beginning. A report shorter than
        // that, even an empty one, does not make substr throw, because the cut starts at 0; the
        // comparison then fails and the whole report is printed.
        EXPECT_EQ(exit.err.substr(0, c.first_line.size()), c.first_line) << as_typed(c.words) << "\n" << exit.err;
        // The newlines belong to the match: the usage has to stand as a block between blank lines,
        // with the hint about --help straight after it. A usage text with something more on its
        // line would not be found.
        EXPECT_NE(exit.err.find("\n\n" + c.usage + "\n\nFor more information, try '--help'.\n"), std::string::npos)
            << as_typed(c.words) << "\n" << exit.err;
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    struct Case {
        std::vector<std::string> words;
        // Just a fragment, so the rest of the help can be reworded without touching this table.
        // The version rows include the line end, which stops a longer version number from
        // matching.
        std::string must_contain;
    };
    // Help for one command is reached both as help scan and as scan --help. Help writes a value's
    // name bare, as in --port PORT, where the error reports put it in angle brackets.
    const Case cases[] = {
        {{"--help"}, "Run immediate tender search scan"},
        {{"-h"}, "Print version"},
        {{"help"}, "Marrowgate AI Labs"},
        {{"help", "scan"}, "--min-value MIN_VALUE"},
        {{"scan", "--help"}, "--query QUERY"},
        {{"ui", "-h"}, "--port PORT"},
        {{"--version"}, "quillon 1.0.0\n"},
        {{"-V"}, "quillon 1.0.0\n"},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << as_typed(c.words);
        const CliExit& exit = std::get<CliExit>(result);
        EXPECT_EQ(exit.status, 0) << as_typed(c.words);
        EXPECT_EQ(exit.err, "") << as_typed(c.words);
        EXPECT_NE(exit.out.find(c.must_contain), std::string::npos) << as_typed(c.words) << "\n" << exit.out;
    }
}

// The commonest lines skip the parser's set-up; each must read exactly as the
// parser reads it, including a program path with no directory or no name.
TEST(CommandLine, LinesAnsweredWithoutTheParserReadAsTheParserReadsThem) {
    // These lists are complete argument vectors, so they bypass the parse helper: its fixed path
    // would rule out the rows with an empty program name and with no words whatever.
    const std::vector<std::vector<std::string>> lines = {
        {"quillon"},           {"/usr/bin/quillon", "--version"}, {"quillon", "-V"},
        {"quillon", "ui"},     {"quillon", "scan"},               {"quillon", "daemon"},
        {"quillon", "mcp"},    {"quillon", "test"},               {"", "scan"},
        {},
    };
    // Two commands match when they are the same alternative with the same fields. An alternative
    // without a branch here counts as equal as soon as the indexes agree.
    const auto same_command = [](const CliCommand& a, const CliCommand& b) {
        // Comes first because the std::get calls on b below throw when b holds a different
        // alternative from a.
        if (a.index() != b.index()) return false;
        if (const auto* ui = std::get_if<UiCommand>(&a)) return ui->port == std::get<UiCommand>(b).port;
        if (const auto* d = std::get_if<DaemonCommand>(&a)) return d->port == std::get<DaemonCommand>(b).port;
        if (const auto* scan = std::get_if<ScanCommand>(&a)) {
            const auto& other = std::get<ScanCommand>(b);
            return scan->query == other.query && scan->min_value == other.min_value;
        }
        return true;
    };
    for (const auto& line : lines) {
        const auto quick = parse_command_line(line);
        // Runs the same words through the parser proper, whose answer is the yardstick for the
        // quick one.
        const auto full = parse_command_line_in_full(line);
        // With the indexes equal, looking at quick alone below is enough to know which alternative
        // full holds.
        ASSERT_EQ(quick.index(), full.index()) << as_typed(line);
        if (const auto* exit = std::get_if<CliExit>(&quick)) {
            const auto& other = std::get<CliExit>(full);
            EXPECT_EQ(exit->status, other.status) << as_typed(line);
            EXPECT_EQ(exit->out, other.out) << as_typed(line);
            EXPECT_EQ(exit->err, other.err) << as_typed(line);
            continue;
        }
        const auto& a = std::get<Cli>(quick).command;
        const auto& b = std::get<Cli>(full).command;
        ASSERT_EQ(a.has_value(), b.has_value()) << as_typed(line);
        if (a) {
            EXPECT_TRUE(same_command(*a, *b)) << as_typed(line);
        }
    }
}

// Help states each default; parsing must use the same one.
TEST(CommandLine, HelpShowsTheDefaultsThatParsingUses) {
    // The expected defaults are taken from real parses and not written down here, so changing a
    // default needs no change to this test as long as help changes with it.
    const auto ui = std::get<UiCommand>(*std::get<Cli>(parse({"ui"})).command);
    const auto daemon = std::get<DaemonCommand>(*std::get<Cli>(parse({"daemon"})).command);
    const auto scan = std::get<ScanCommand>(*std::get<Cli>(parse({"scan"})).command);
    struct Case {
        std::vector<std::string> words;
        std::string shown;
    };
    // The space at the end closes the value: without it, help showing 75750 would also satisfy a
    // search for 7575.
    const Case cases[] = {
        {{"help", "ui"}, "--port PORT=" + std::to_string(ui.port) + " "},
        {{"help", "daemon"}, "--port PORT=" + std::to_string(daemon.port) + " "},
        {{"help", "scan"}, "--query QUERY=" + scan.query + " "},
        {{"help", "scan"}, "--min-value MIN_VALUE=0 "},
    };
    // Ties the 0 written in the table to the parsed default. The row cannot be built with
    // std::to_string as the port rows are, since that turns the double 0 into 0.000000.
    EXPECT_EQ(scan.min_value, 0.0);
    for (const Case& c : cases) {
        const auto result = parse(c.words);
        // Refers into result, which therefore has to stay alive until the search is done; std::get
        // throws if the line was not answered with an exit.
        const std::string& help = std::get<CliExit>(result).out;
        EXPECT_NE(help.find(c.shown), std::string::npos) << as_typed(c.words) << "\n" << help;
    }
}

TEST(CommandLine, HelpSubcommandWithoutATargetIsTheProgramsHelp) {
    const auto help = parse({"help"});
    const auto flag = parse({"--help"});
    EXPECT_EQ(std::get<CliExit>(help).status, 0);
    // Compares the two help texts whole, so the two ways of asking cannot drift apart in any
    // detail.
    EXPECT_EQ(std::get<CliExit>(help).out, std::get<CliExit>(flag).out);
}

TEST(CommandLine, HelpListsSubcommandsInOrder) {
    const auto result = parse({"--help"});
    const std::string& help = std::get<CliExit>(result).out;
    std::size_t at = 0;
    // The two spaces match the gap between a name and its description in the list, so a name used
    // in running text, with one space after it, does not count.
    for (const char* about : {"ui  ", "scan  ", "daemon  ", "mcp  ", "test  "}) {
        // Searches from the place of the previous match, which is what checks the order: a name
        // listed only ahead of its predecessor gives npos here.
        const auto found = help.find(about, at);
        ASSERT_NE(found, std::string::npos) << about << "\n" << help;
        at = found;
    }
    EXPECT_NE(help.find("Launch the Zero-Electron Web HUD Dashboard"), std::string::npos);
    EXPECT_NE(help.find("Run in Stdio JSON-RPC 2.0 AI MCP Server Mode"), std::string::npos);
    EXPECT_NE(help.find("Run comprehensive 8-in-1 end-to-end verification tests"), std::string::npos);
    EXPECT_NE(help.find("Run 24x7 background sentinel daemon"), std::string::npos);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Does what parse does, but with a bare program name where parse uses a full path.
std::variant<Cli, CliExit> parse_words(std::vector<std::string> words) {
    words.insert(words.begin(), "quillon");
    return parse_command_line(words);
}

TEST(CommandLine, CataloguesBeforeAndAfterTheCommandInOrder) {
    struct Case {
        std::vector<std::string> words;
        std::size_t command;  // the variant's index; npos for the bare start
        // Holds the paths in the order they stand on the line, with those ahead of the command
        // first.
        std::vector<std::string> catalogues;
    };
    // The largest size_t cannot be the index of a real alternative, so it can mark a line without
    // a command.
    constexpr std::size_t kBare = static_cast<std::size_t>(-1);
    // The option takes the next word as its value even if that word names a command: in
    // --catalogue mcp mcp, the first mcp is a path and the second is the command. The numbers fix
    // the order of the alternatives as ui 0, scan 1, daemon 2, mcp 3, test 4 and audit verify 5,
    // so a new one put in the middle would shift those after it.
    const Case cases[] = {
        {{"--catalogue", "a.jsonl"}, kBare, {"a.jsonl"}},
        {{"--catalogue", "a.jsonl", "--catalogue=b.csv"}, kBare, {"a.jsonl", "b.csv"}},
        {{"--catalogue", "a.jsonl", "scan", "-q", "solar"}, 1, {"a.jsonl"}},
        {{"--catalogue", "a.jsonl", "scan", "--catalogue", "b.csv", "--catalogue", "c.ndjson"}, 1,
         {"a.jsonl", "b.csv", "c.ndjson"}},
        {{"scan", "--catalogue", "b.csv", "-q", "solar"}, 1, {"b.csv"}},
        {{"ui", "--catalogue", "b.csv", "-p", "0"}, 0, {"b.csv"}},
        {{"daemon", "--catalogue", "b.csv"}, 2, {"b.csv"}},
        {{"mcp", "--catalogue", "b.csv"}, 3, {"b.csv"}},
        {{"--catalogue", "mcp", "mcp"}, 3, {"mcp"}},
        {{"--catalogue", "a.jsonl", "audit", "verify", "x.log"}, 5, {"a.jsonl"}},
        {{"audit", "verify", "--catalogue", "b.csv", "x.log"}, 5, {"b.csv"}},
        {{"test"}, 4, {}},
    };
    for (const Case& c : cases) {
        const auto result = parse_words(c.words);
        // The streamed text is evaluated only when the assertion fails. The result then holds a
        // CliExit, so the std::get inside the message does not throw.
        ASSERT_TRUE(std::holds_alternative<Cli>(result)) << as_typed(c.words) << std::get<CliExit>(result).err;
        const Cli& cli = std::get<Cli>(result);
        EXPECT_EQ(cli.command ? cli.command->index() : kBare, c.command) << as_typed(c.words);
        EXPECT_EQ(cli.catalogues, c.catalogues) << as_typed(c.words);
    }
}

// Ahead of the command the option can be refused only once the command is known, so both orders
// must end in the same report, with the usage of test and not that of the program.
TEST(CommandLine, TestRefusesACatalogueWhereverItStands) {
    for (const auto& words : std::vector<std::vector<std::string>>{{"test", "--catalogue", "a.jsonl"},
                                                                  {"--catalogue", "a.jsonl", "test"}}) {
        const auto result = parse_words(words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << as_typed(words);
        const CliExit& exit = std::get<CliExit>(result);
        EXPECT_EQ(exit.status, 2) << as_typed(words);
        EXPECT_EQ(exit.err,
                  "error: unexpected argument '--catalogue' found\n\nUsage: quillon test\n\n"
                  "For more information, try '--help'.\n")
            << as_typed(words);
    }
}

// --field stands wherever --catalogue may, in the order given; a NAME that
// is not a tender's field, or no LABEL, is refused as a bad value is.
TEST(CommandLine, FieldLabelsWhereCataloguesMayBe) {
    // Flattens the parsed labels to "field|label" strings, so that a whole list can be compared at
    // once and a failure prints both halves.
    const auto labels = [](const std::vector<std::string>& words) {
        const auto result = parse_words(words);
        // An ASSERT returns without a value, which a lambda returning a vector does not allow.
        // EXPECT_TRUE records the failure instead, and the get_if below lets a refused line yield
        // an empty list.
        EXPECT_TRUE(std::holds_alternative<Cli>(result)) << as_typed(words);
        std::vector<std::string> out;
        if (const Cli* cli = std::get_if<Cli>(&result)) {
            for (const FieldLabel& label : cli->fields) out.push_back(label.field + "|" + label.label);
        }
        return out;
    };
    // Two equals signs are used up in --field=bid_end_date=Closing = Date: the first ends the
    // option's name and the second the field's name. What is left, with its own equals sign and
    // spaces, is the label. Labels from before and after the command end up in one list.
    EXPECT_EQ(labels({"--field", "title=Work Name", "scan", "--field=bid_end_date=Closing = Date"}),
              (std::vector<std::string>{"title|Work Name", "bid_end_date|Closing = Date"}));
    EXPECT_EQ(labels({"--field", "tender_id=tender/id"}), std::vector<std::string>{"tender_id|tender/id"});
    EXPECT_EQ(labels({"mcp", "--field", "location=Place"}), std::vector<std::string>{"location|Place"});
    EXPECT_EQ(labels({"audit", "verify", "--field", "portal=P", "x.log"}), std::vector<std::string>{"portal|P"});

    // The rows stand for three different refusals: a name that is not in the list, a value without
    // a label, and a well-formed value given to a command that does not take the option. Each
    // report is compared whole, so the list of names in it must change along with the accepted
    // fields.
    const struct {
        std::vector<std::string> words;
        std::string err;
    } refused[] = {
        {{"--field", "price=Value"},
         "error: invalid value 'price=Value' for '--field <NAME=LABEL>': NAME must be one of tender_id, title, "
         "ministry_dept, estimated_value_inr, emd_amount_inr, bid_end_date, category, location, portal, "
         "verified_hash\n\nUsage: quillon [OPTIONS] [SUBCOMMAND]\n\nFor more information, try '--help'.\n"},
        {{"scan", "--field", "title"},
         "error: invalid value 'title' for '--field <NAME=LABEL>': expected NAME=LABEL with a LABEL\n\n"
         "Usage: quillon scan [OPTIONS]\n\nFor more information, try '--help'.\n"},
        {{"--field", "title=x", "test"},
         "error: unexpected argument '--field' found\n\nUsage: quillon test\n\nFor more information, try '--help'.\n"},
    };
    for (const auto& c : refused) {
        const auto result = parse_words(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << as_typed(c.words);
        EXPECT_EQ(std::get<CliExit>(result).status, 2) << as_typed(c.words);
        EXPECT_EQ(std::get<CliExit>(result).err, c.err) << as_typed(c.words);
    }
}

TEST(CommandLine, ScanLimitAndFormat) {
    // Puts scan in front of the options and hands the command back by value, since the parse
    // result it comes from is a temporary that ends with the return statement. A refused line
    // makes std::get throw.
    const auto read = [](std::vector<std::string> words) {
        words.insert(words.begin(), "scan");
        return std::get<ScanCommand>(*std::get<Cli>(parse_words(words)).command);
    };
    // No limit and a limit of 0 are different answers: leaving the option out gives nullopt, while
    // --limit 0 is accepted and kept as 0.
    EXPECT_EQ(read({}).limit, std::nullopt);
    EXPECT_EQ(read({}).format, ScanFormat::text);
    EXPECT_EQ(read({"--limit", "0"}).limit, 0u);
    EXPECT_EQ(read({"--limit=25", "--format", "json"}).limit, 25u);
    EXPECT_EQ(read({"--format", "csv"}).format, ScanFormat::csv);
    EXPECT_EQ(read({"--format=json"}).format, ScanFormat::json);

    struct Case {
        std::vector<std::string> words;
        std::string first_line;
    };
    // A limit is plain decimal digits, so a minus sign and an exponent are refused, and a number
    // far beyond 64 bits gets the same message and is not cut down to fit. Format names are
    // matched with their case, so JSON is not json.
    const Case refused[] = {
        {{"scan", "--limit", "-1"}, "error: invalid value '-1' for '--limit <N>': expected a decimal number of matches"},
        {{"scan", "--limit", "1e3"}, "error: invalid value '1e3' for '--limit <N>': expected a decimal number of matches"},
        {{"scan", "--limit", "99999999999999999999999"},
         "error: invalid value '99999999999999999999999' for '--limit <N>': expected a decimal number of matches"},
        {{"scan", "--format", "xml"}, "error: invalid value 'xml' for '--format <FORMAT>': expected text, json or csv"},
        {{"scan", "--format", "JSON"}, "error: invalid value 'JSON' for '--format <FORMAT>': expected text, json or csv"},
    };
    for (const Case& c : refused) {
        const auto result = parse_words(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << as_typed(c.words);
        const CliExit& exit = std::get<CliExit>(result);
        EXPECT_EQ(exit.status, 2) << as_typed(c.words);
        // Compares everything up to the first line end, explanation included, so extra words after
        // the expected message fail the row.
        EXPECT_EQ(exit.err.substr(0, exit.err.find('\n')), c.first_line) << as_typed(c.words);
        EXPECT_NE(exit.err.find("\n\nUsage: quillon scan [OPTIONS]\n\n"), std::string::npos) << exit.err;
    }
}

TEST(CommandLine, HelpListsTheCatalogueOption) {
    for (const auto& words : std::vector<std::vector<std::string>>{{"--help"}, {"scan", "--help"}, {"mcp", "--help"}}) {
        const auto result = parse_words(words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << as_typed(words);
        EXPECT_NE(std::get<CliExit>(result).out.find("--catalogue PATH"), std::string::npos) << as_typed(words);
    }
    // The test command refuses --catalogue, so its help must not offer it.
    EXPECT_EQ(std::get<CliExit>(parse_words({"test", "--help"})).out.find("--catalogue"), std::string::npos);
}

TEST(CommandLine, AuditLogBeforeTheCommandAfterOneThatDispatchesOrAlone) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::size_t> command;  // the CliCommand alternative
    };
    // The option is taken on either side of ui, daemon and mcp, and on a line with no command. The
    // number is again the index in CliCommand.
    const Case cases[] = {
        {{"--audit-log", "a.log"}, std::nullopt},
        {{"--audit-log=a.log"}, std::nullopt},
        {{"--audit-log", "a.log", "ui"}, 0},
        {{"ui", "--audit-log", "a.log", "-p", "80"}, 0},
        {{"--audit-log", "a.log", "daemon"}, 2},
        {{"daemon", "--audit-log", "a.log"}, 2},
        {{"--audit-log", "a.log", "mcp"}, 3},
        {{"mcp", "--audit-log=a.log"}, 3},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<Cli>(result)) << as_typed(c.words) << std::get<CliExit>(result).err;
        const Cli& cli = std::get<Cli>(result);
        // Each row names the same file, so one expected path serves the whole table.
        EXPECT_EQ(cli.audit_log, std::optional<std::string>("a.log")) << as_typed(c.words);
        ASSERT_EQ(cli.command.has_value(), c.command.has_value()) << as_typed(c.words);
        if (c.command) {
            EXPECT_EQ(cli.command->index(), *c.command) << as_typed(c.words);
        }
    }
    // There is no default log path: without the option the field stays empty.
    EXPECT_EQ(std::get<Cli>(parse({"ui"})).audit_log, std::nullopt);
    // The path given to audit verify is a positional argument kept in the command itself, and it
    // must not be mistaken for the log to write, so audit_log stays empty.
    const auto verify = parse({"audit", "verify", "b.log"});
    ASSERT_TRUE(std::holds_alternative<Cli>(verify));
    EXPECT_EQ(std::get<AuditVerifyCommand>(*std::get<Cli>(verify).command).path, "b.log");
    EXPECT_EQ(std::get<Cli>(verify).audit_log, std::nullopt);
}

TEST(CommandLine, AuditLogRefusedWhereNotTaken) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
        std::string usage;
    };
    // Ahead of scan or test the option is refused with the usage of that command, just as when it
    // comes after. A second --audit-log is refused, where --catalogue may be repeated. The word
    // audit alone is not a command, and its report names the subcommand it needs.
    const Case cases[] = {
        {{"scan", "--audit-log", "a"}, "error: unexpected argument '--audit-log' found", "Usage: quillon scan [OPTIONS]"},
        {{"--audit-log", "a", "scan"}, "error: unexpected argument '--audit-log' found", "Usage: quillon scan [OPTIONS]"},
        {{"--audit-log", "a", "test"}, "error: unexpected argument '--audit-log' found", "Usage: quillon test"},
        {{"audit", "verify", "a", "--audit-log", "b"}, "error: unexpected argument '--audit-log' found",
         "Usage: quillon audit verify <PATH>"},
        {{"--audit-log", "a", "--audit-log", "b"},
         "error: the argument '--audit-log <PATH>' cannot be used multiple times",
         "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        {{"--audit-log"}, "error: a value is required for '--audit-log <PATH>' but none was supplied",
         "Usage: quillon [OPTIONS] [SUBCOMMAND]"},
        {{"audit"}, "error: 'audit' requires a subcommand: verify", "Usage: quillon audit <COMMAND>"},
        {{"audit", "check"}, "error: unexpected argument 'check' found", "Usage: quillon audit <COMMAND>"},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << as_typed(c.words);
        const CliExit& exit = std::get<CliExit>(result);
        EXPECT_EQ(exit.status, 2) << as_typed(c.words);
        // The report is the message, the usage and the hint with a blank line between them and
        // nothing else, so each row checks it to the last byte.
        EXPECT_EQ(exit.err, c.message + "\n\n" + c.usage + "\n\nFor more information, try '--help'.\n")
            << as_typed(c.words);
    }
}

}  // namespace
}  // namespace quillon
