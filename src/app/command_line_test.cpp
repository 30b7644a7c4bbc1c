#include "app/command_line.h"

#include <gtest/gtest.h>

namespace zephra::app {
namespace {

struct Row {
  std::vector<std::string> args;
  bool run;
  int exit_code;
  Command command;
  std::string tool, mode, model;
  bool json, demo;
};

TEST(CommandLine, Rows) {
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
      {{"switch", "claude-code", "account"}, true, 0, Command::switch_mode, "claude-code", "account", "", false, false},
      {{"switch", "codex", "api", "--json"}, true, 0, Command::switch_mode, "codex", "api", "", true, false},
      // Usage errors.
      {{"validate"}, false, 2},
      {{"validate", "Codex"}, false, 2},
      {{"status", "cursor"}, false, 2},
      {{"connect", "codex"}, false, 2},
      {{"switch", "codex", "other"}, false, 2},
      {{"switch", "codex"}, false, 2},
      {{"--sandbox", "/tmp/s", "status"}, false, 2},
      {{"--gateway", "https://127.0.0.1:1", "status"}, false, 2},
      {{"--json"}, false, 2},
      {{"frobnicate"}, false, 2},
      {{"status", "codex", "claude-code"}, false, 2},
  };
  for (const auto& row : rows) {
    std::string joined;
    for (const auto& a : row.args) joined += a + " ";
    ParsedCommandLine parsed = parse_command_line(row.args);
    ASSERT_EQ(parsed.run, row.run) << joined << parsed.err;
    EXPECT_EQ(parsed.exit_code, row.exit_code) << joined;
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
  ParsedCommandLine parsed = parse_command_line({"--demo", "--sandbox", "/tmp/s", "--gateway", "https://127.0.0.1:9",
                                                 "--legacy-gateway", "https://127.0.0.2:9", "--ca", "/tmp/ca.pem"});
  ASSERT_TRUE(parsed.run);
  EXPECT_EQ(parsed.line.demo_options.sandbox, "/tmp/s");
  EXPECT_EQ(parsed.line.demo_options.gateway, "https://127.0.0.1:9");
  EXPECT_EQ(parsed.line.demo_options.legacy_gateway, "https://127.0.0.2:9");
  EXPECT_EQ(parsed.line.demo_options.ca_file, "/tmp/ca.pem");
  EXPECT_TRUE(parse_command_line({"--automation"}).line.automation);
}

TEST(CommandLine, HelpAndVersion) {
  ParsedCommandLine version = parse_command_line({"--version"});
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "2.4.5\n");

  ParsedCommandLine help = parse_command_line({"--help"});
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"Uso", "status", "validate", "connect", "switch", "--demo", "ZEPHRA_KEY"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;

  ParsedCommandLine sub = parse_command_line({"connect", "--help"});
  EXPECT_EQ(sub.exit_code, 0);
  EXPECT_NE(sub.out.find("--model"), std::string::npos);
}

TEST(CommandLine, AKeyTypedOnTheCommandLineIsNeverEchoed) {
  const std::string key = "zp_live_Secret-Value_123";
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
