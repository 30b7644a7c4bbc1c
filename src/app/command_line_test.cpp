/*
 * Checks parse_command_line from the outside: the tests pass it an argument list without a program
 * name and read the ParsedCommandLine it returns, so no command is run and no demo is started
 * here. That result has two shapes. With run true, line holds the decoded command; with run false,
 * exit_code, out and err hold what the program should end with. The first table covers both
 * shapes, and the later tests pin down the wording of refusals, the help text and the absence of
 * typed keys from the output.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace zephra::app {
namespace {

// Rows that expect a refusal give only the first three members. Aggregate initialization fills in
// the rest, and the loop moves on before it would read them.
struct Row {
  std::vector<std::string> args;
  bool run;
  int exit_code;
  Command command;
  // An empty string means the argument was not given.
  std::string tool, mode, model;
  bool json, demo;
};

TEST(CommandLine, Rows) {
  // Options may stand before or after the command, as the two status rows with --json show. Tool
  // names are case-sensitive, so "codex" passes and "Codex" is refused. Mode words are translated
  // while parsing: "gateway" must arrive as "api" and "conta" as "account". Options that depend on
  // something else are refused alone, such as --sandbox without --demo or --json without a
  // command.
  const Row rows[] = {
      {{}, true, 0, Command::window, "", "", "", false, false},
      {{"--demo"}, true, 0, Command::window, "", "", "", false, true},
      {{"--automation", "--demo", "--sandbox", "/tmp/s"}, true, 0, Command::window, "", "", "", false, true},
      {{"status"}, true, 0, Command::status, "", "", "", false, false},
      {{"status", "codex", "--json"}, true, 0, Command::status, "codex", "", "", true, false},
      {{"--json", "--demo", "status", "claude-code"}, true, 0, Command::status, "claude-code", "", "", true, true},
      {{"validate", "claude-desktop"}, true, 0, Command::validate, "claude-desktop", "", "", false, false},
      {{"connect", "codex", "--model", "gpt-6-astra[1m]", "--demo"}, true, 0, Command::connect, "codex", "",
       "gpt-6-astra[1m]", false, true},
      // Without --model, connect lists the models the key offers (and ends as a usage error).
      {{"connect", "codex"}, true, 0, Command::connect, "codex", "", "", false, false},
      {{"switch", "claude-code", "account"}, true, 0, Command::switch_mode, "claude-code", "account", "", false, false},
      {{"switch", "codex", "api", "--json"}, true, 0, Command::switch_mode, "codex", "api", "", true, false},
      // The page's words for the modes.
      {{"switch", "codex", "gateway"}, true, 0, Command::switch_mode, "codex", "api", "", false, false},
      {{"switch", "codex", "conta"}, true, 0, Command::switch_mode, "codex", "account", "", false, false},
      {{"switch", "codex", "previous"}, true, 0, Command::switch_mode, "codex", "previous", "", false, false},
      {{"switch", "codex", "anterior"}, true, 0, Command::switch_mode, "codex", "previous", "", false, false},
      {{"test", "claude-code", "--json"}, true, 0, Command::test, "claude-code", "", "", true, false},
      {{"backups", "codex"}, true, 0, Command::backups, "codex", "", "", false, false},
      {{"restore", "codex", "config.toml.bak-zephra-1", "--demo"}, true, 0, Command::restore, "codex", "", "", false,
       true},
      // Usage errors.
      {{"validate"}, false, 2},
      {{"validate", "Codex"}, false, 2},
      {{"status", "cursor"}, false, 2},
      {{"switch", "codex", "other"}, false, 2},
      {{"switch", "codex"}, false, 2},
      {{"--sandbox", "/tmp/s", "status"}, false, 2},
      {{"--gateway", "https://127.0.0.1:1", "status"}, false, 2},
      {{"--json"}, false, 2},
      {{"frobnicate"}, false, 2},
      {{"status", "codex", "claude-code"}, false, 2},
      {{"test"}, false, 2},
      {{"restore", "codex"}, false, 2},
      {{"backups", "Codex"}, false, 2},
  };
  for (const auto& row : rows) {
    std::string joined;
    // Serves only the failure messages, to tell which row went wrong.
    for (const auto& a : row.args) joined += a + " ";
    ParsedCommandLine parsed = parse_command_line(row.args);
    // An unexpected run value ends the whole test, because the checks below depend on which shape
    // the result has.
    ASSERT_EQ(parsed.run, row.run) << joined << parsed.err;
    EXPECT_EQ(parsed.exit_code, row.exit_code) << joined;
    // A refused row has no decoded command to compare; it must instead point the user to the help.
    if (!row.run) {
      EXPECT_NE(parsed.err.find("zephra-ondara --help"), std::string::npos) << joined;
      continue;
    }
    const CommandLine& line = parsed.line;
    EXPECT_EQ(line.command, row.command) << joined;
    EXPECT_EQ(line.tool, row.tool) << joined;
    EXPECT_EQ(line.mode, row.mode) << joined;
    EXPECT_EQ(line.model, row.model) << joined;
    EXPECT_EQ(line.json, row.json) << joined;
    EXPECT_EQ(line.demo, row.demo) << joined;
  }
}

TEST(CommandLine, DemoOptionsArrive) {
  // The four values all differ, so two options stored in each other's place would fail the test.
  ParsedCommandLine parsed = parse_command_line({"--demo", "--sandbox", "/tmp/s", "--gateway", "https://127.0.0.1:9",
                                                 "--legacy-gateway", "https://127.0.0.2:9", "--ca", "/tmp/ca.pem"});
  ASSERT_TRUE(parsed.run);
  EXPECT_EQ(parsed.line.demo_options.sandbox, "/tmp/s");
  EXPECT_EQ(parsed.line.demo_options.gateway, "https://127.0.0.1:9");
  EXPECT_EQ(parsed.line.demo_options.legacy_gateway, "https://127.0.0.2:9");
  EXPECT_EQ(parsed.line.demo_options.ca_file, "/tmp/ca.pem");
  EXPECT_TRUE(parse_command_line({"--automation"}).line.automation);
}

TEST(CommandLine, UsageErrorsNameTheWrongValueOrTheMissingOption) {
  // Each expected text is a fragment looked up inside err, so the words around it may change. The
  // last row passes a real ESC byte as the tool name and expects it back as the four printable
  // characters \x1b.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"validate", "Codex"}, "ferramenta desconhecida: \"Codex\". Use claude-desktop, claude-code ou codex."},
      {{"switch", "codex", "sideways"}, "modo desconhecido: \"sideways\""},
      {{"switch", "codex"}, "falta o modo"},
      {{"validate"}, "falta a ferramenta"},
      {{"connect", "codex", "--model"}, "a opção --model recebeu valores de menos ou de mais"},
      {{"restore", "codex"}, "falta a identificação da cópia"},
      {{"status", "codex", "extra"}, "argumento(s) não esperado(s): \"extra\""},
      {{"status", "\x1b[2J"}, "\"\\x1b[2J\""},
  };
  for (const auto& [args, expected] : rows) {
    ParsedCommandLine parsed = parse_command_line(args);
    // The table above expects 2 for the same "validate Codex" input, so the two tests together
    // hold EXIT_USAGE to 2.
    EXPECT_EQ(parsed.exit_code, EXIT_USAGE);
    EXPECT_NE(parsed.err.find(expected), std::string::npos) << parsed.err;
    // A raw ESC written to a terminal would start a control sequence; ESC [2J clears the screen.
    EXPECT_EQ(parsed.err.find('\x1b'), std::string::npos);
  }
  // Asked for JSON, a script gets the refusal as JSON with a code.
  ParsedCommandLine json = parse_command_line({"switch", "codex", "sideways", "--json"});
  // With --json the refusal is read from out, where a script looks for its result, and not from
  // err.
  const Json refusal = parse_json(json.out);
  EXPECT_EQ(refusal["ok"], false);
  EXPECT_EQ(refusal["code"], "usage");
}

TEST(CommandLine, HelpAndVersion) {
  ParsedCommandLine version = parse_command_line({"--version"});
  // Help and version are answered by the parser itself: run is false, yet the exit code is 0,
  // unlike a usage error.
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.exit_code, 0);
  // The match is exact, newline included, so a new version number has to be entered here too.
  EXPECT_EQ(version.out, "2.4.5\n");

  ParsedCommandLine help = parse_command_line({"--help"});
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"Uso", "status", "validate", "connect", "switch", "test", "backups", "restore", "--demo",
                           "ZEPHRA_KEY", "Exemplos:"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  // Wholly in Portuguese: none of the parser's own English words.
  for (const char* word : {"Usage", "OPTIONS", "Options", "Subcommands", "REQUIRED", "Print this help"})
    EXPECT_EQ(help.out.find(word), std::string::npos) << word;

  // No tool is named after connect, and the help request still ends with 0.
  ParsedCommandLine sub = parse_command_line({"connect", "--help"});
  EXPECT_EQ(sub.exit_code, 0);
  EXPECT_NE(sub.out.find("--model"), std::string::npos);
}

TEST(CommandLine, AKeyTypedOnTheCommandLineIsNeverEchoed) {
  // The checks look for "Secret", a piece from the middle of the key, so an echo that cuts off
  // only the key's ends is caught too.
  const std::string key = "zp_live_Secret-Value_123";
  // The key stands in turn as a surplus argument, after an option's value, behind an unknown
  // option, as the tool and as the mode. Other wrong values such as "sideways" are quoted back in
  // the refusal, so the parser has to treat a key differently in these same places.
  for (const auto& args : std::vector<std::vector<std::string>>{{"validate", "codex", key},
                                                               {"connect", "codex", "--model", "m", key},
                                                               {"--key", key, "status"},
                                                               {"status", key},
                                                               {"switch", "codex", key}}) {
    ParsedCommandLine parsed = parse_command_line(args);
    EXPECT_EQ(parsed.exit_code, EXIT_USAGE);
    EXPECT_EQ(parsed.err.find("Secret"), std::string::npos) << parsed.err;
    EXPECT_EQ(parsed.out.find("Secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace zephra::app
