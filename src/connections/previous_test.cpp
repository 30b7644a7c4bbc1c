/*
 * Drives the return to a previous provider through configure_tool, switch_mode and
 * connection_overview, on a temporary user's files and a simulated gateway, and compares the files
 * byte for byte. Within a test the steps depend on each other, since each one works on the file
 * and record the last one left. The final test passes hand-built records straight to
 * captured_previous_provider.
 */
#include "connections/previous.h"

#include <gtest/gtest.h>

#include "connections/dispatch.h"
#include "connections/overview.h"
#include "core/coded_error.h"
#include "core/files.h"
#include "core/text.h"
#include "memory/store.h"
#include "platform/fs.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"
#include "toml/plain.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;
using testing::failure_code;

constexpr const char* kKey = "zp_test_previous_01";

// `provider` is the name the overview should report: the provider's name for Codex, the host of
// the base URL for Claude Code. `model` is the one chosen for the gateway connection and differs
// from the model inside `original`.
struct Case {
  const char* tool;
  const char* file;  // relative to HOME
  std::string original;
  const char* provider;
  const char* model;
};

// The originals hold details that a careless rewrite would lose, such as a comment, blank lines,
// an unrelated `KEEP` variable and the user's own model and token. Later tests take the Claude
// Code case by its index, 1, so the order of the entries matters.
const Case kCases[] = {
    {"codex", ".codex/config.toml",
     "# my setup\nmodel = \"qwen/qwen3-coder\"\nmodel_provider = "
     "\"openrouter\"\n\n[model_providers.openrouter]\n"
     "name = \"OpenRouter\"\nbase_url = \"https://openrouter.ai/api/v1\"\nenv_key = \"OPENROUTER_API_KEY\"\n",
     "openrouter", "gpt-6-astra[1m]"},
    {"claude-code", ".claude/settings.json",
     "{\n  \"env\": {\n    \"ANTHROPIC_BASE_URL\": \"https://openrouter.ai/api\",\n    "
     "\"ANTHROPIC_AUTH_TOKEN\": "
     "\"sk-or-own\",\n    \"KEEP\": \"1\"\n  },\n  \"model\": \"anthropic/claude-sonnet-4\"\n}\n",
     "openrouter.ai", "claude-sonnet-5[1m]"},
};

// Every test gets new members. They are built in the order declared, so the temporary user exists
// before the simulated gateway and is removed after it.
class PreviousProvider : public ::testing::Test {
 protected:
  testing::TempUser user;
  sim::ScopedSimulatedGateway gateway;
};

// Other provider → warned → gateway → previous gives the file back exactly;
// the gateway and the previous provider can then alternate.
TEST_F(PreviousProvider, ConnectingOverAnotherProviderCanBeUndoneExactly) {
  for (const Case& c : kCases) {
    const fs::path file = user.home() / c.file;
    write_bytes(file, c.original);
    // Sets a known mode before connecting, so that the check after the return has a value to
    // compare with.
    platform::set_file_mode(file, 0644);
    const Json before = connection_overview(c.tool);
    EXPECT_EQ(before["mode"], "other") << c.tool;
    EXPECT_EQ(before["provider"], c.provider);
    EXPECT_EQ(before["replace_warning"],
              std::string("O ") + (std::string(c.tool) == "codex" ? "Codex" : "Claude Code CLI") + " usa " +
                  c.provider + "; ele será substituído. Você poderá voltar a ele.");

    configure_tool(c.tool, kKey, c.model);
    const Json connected = connection_overview(c.tool);
    EXPECT_EQ(connected["mode"], "api");
    // The file now points to the gateway, so this name can only come from the record. The warning
    // is null because the mode is no longer "other".
    EXPECT_EQ(connected["previous_provider"], c.provider);
    EXPECT_TRUE(connected["replace_warning"].is_null());

    const Json back = switch_mode(c.tool, "previous");
    EXPECT_EQ(back["mode"], "previous");
    EXPECT_EQ(back["provider"], c.provider);
    EXPECT_EQ(back["changed"], true);
    EXPECT_TRUE(back["backup_path"].is_string());
    EXPECT_EQ(read_bytes(file), c.original) << c.tool;
#ifndef _WIN32  // Windows files carry no mode bits
    EXPECT_EQ(platform::file_mode(file), 0644u) << c.tool << ": the user's own file gets its own mode back";
#endif

    // Already there: nothing is written.
    EXPECT_EQ(switch_mode(c.tool, "previous")["changed"], false);
    // The key stays saved: back to the gateway without asking, and back again.
    EXPECT_EQ(switch_mode(c.tool, "api")["mode"], "api");
    // The second return shows that reconnecting with the saved key kept the user's values
    // restorable, down to the same bytes.
    switch_mode(c.tool, "previous");
    EXPECT_EQ(read_bytes(file), c.original) << c.tool;
  }
}

TEST_F(PreviousProvider, RefusedWithoutACapturedProviderOrWhileAnotherIsActive) {
  // Captured from the vendor account: there is no previous provider.
  write_bytes(user.codex_home() / "config.toml", "model = \"gpt-5\"\n");
  configure_tool("codex", kKey, "gpt-6-astra[1m]");
  // Taken after the connection, so the comparison below shows that the refused switch left the
  // gateway's configuration as it was.
  const std::string config = read_bytes(user.codex_home() / "config.toml");
  EXPECT_TRUE(connection_overview("codex")["previous_provider"].is_null());
  EXPECT_EQ(failure_code([] { switch_mode("codex", "previous"); }), "no_previous");
  // Claude Desktop has not been connected in this test, and it gets the same code as a connected
  // tool without a previous provider.
  EXPECT_EQ(failure_code([] { switch_mode("claude-desktop", "previous"); }), "no_previous");
  EXPECT_EQ(read_bytes(user.codex_home() / "config.toml"), config);
  write_bytes(user.claude_home() / "settings.json", "{}\n");
  configure_tool("claude-code", kKey, "claude-sonnet-5[1m]");
  // Caught by hand because the message matters here, not only the code: it must name the tool with
  // its article. ADD_FAILURE records a missing exception without ending the test.
  try {
    switch_mode("claude-code", "previous");
    ADD_FAILURE() << "no previous provider was captured";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("guardado para o Claude Code CLI:"), std::string::npos) << e.what();
  }

  // Captured from openrouter, but the user moved to yet another provider.
  const Case& c = kCases[1];
  write_bytes(user.home() / c.file, c.original);
  configure_tool(c.tool, kKey, c.model);
  // The record names the host from `c.original` while the file names this one. The mismatch must
  // give "other_provider" and leave the file unchanged.
  const std::string elsewhere = R"({"env": {"ANTHROPIC_BASE_URL": "https://llm.example.net"}})";
  write_bytes(user.home() / c.file, elsewhere);
  EXPECT_EQ(failure_code([&] { switch_mode(c.tool, "previous"); }), "other_provider");
  EXPECT_EQ(read_bytes(user.home() / c.file), elsewhere);
}

// A later connection from another provider captures it anew, so the warning's
// promise holds also after an earlier connection from the account.
TEST_F(PreviousProvider, ALaterConnectionFromAnotherProviderCanBeUndoneToo) {
  const fs::path settings = user.claude_home() / "settings.json";
  // Starting from empty settings makes the first connection capture the account, so the record has
  // no third provider until the file is replaced below.
  write_bytes(settings, "{}\n");
  configure_tool("claude-code", kKey, "claude-sonnet-5[1m]");
  switch_mode("claude-code", "account");
  write_bytes(settings, kCases[1].original);
  EXPECT_EQ(connection_overview("claude-code")["replace_warning"],
            "O Claude Code CLI usa openrouter.ai; ele será substituído. Você poderá voltar a ele.");
  // Reconnects with the key and model saved by the first connection. The file holds another
  // provider at this moment, and its values are the ones the next switch must bring back.
  switch_mode("claude-code", "api");
  switch_mode("claude-code", "previous");
  EXPECT_EQ(read_bytes(settings), kCases[1].original);
}

TEST(CapturedPreviousProvider, ReadsOnlyAThirdProvider) {
  testing::TempUser user;
  // Builds the captured form of a setting that was present. The row for an absent setting writes
  // its slot out in full, as "present" must be false there.
  auto slot = [](Json value) { return Json{{"present", true}, {"value", std::move(value)}}; };
  auto codex = [&](Json provider) {
    return Json{{"original", {{"root", {{"model_provider", std::move(provider)}}}}}};
  };
  auto claude = [&](Json url) {
    return Json{{"original", {{"env", {{"ANTHROPIC_BASE_URL", std::move(url)}}}}}};
  };
  struct Row {
    const char* tool;
    Json record;
    std::optional<std::string> expected;
  };
  // Besides the plain names, the rows cover a number in place of a name, an absent setting, an
  // empty record, an empty URL and a null one. The mixed-case URL with a port must come out as the
  // lowercase host alone. The last row gives Claude Desktop a record that would name a provider
  // for Codex, and still expects nothing.
  const Row rows[] = {
      {"codex", codex(slot("openrouter")), "openrouter"},
      {"codex", codex(slot("openai")), std::nullopt},
      {"codex", codex(slot("zephra")), std::nullopt},
      {"codex", codex(slot(7)), std::nullopt},
      {"codex", codex(Json{{"present", false}, {"value", nullptr}}), std::nullopt},
      {"codex", Json::object(), std::nullopt},
      {"claude-code", claude(slot("https://OpenRouter.ai:443/api/")), "openrouter.ai"},
      {"claude-code", claude(slot("https://api.anthropic.com//")), std::nullopt},
      {"claude-code", claude(slot("")), std::nullopt},
      {"claude-code", claude(slot(nullptr)), std::nullopt},
      {"claude-desktop", codex(slot("openrouter")), std::nullopt},
  };
  // Several rows share a tool name, so a failure prints the record to show which row it was.
  for (const Row& row : rows)
    EXPECT_EQ(captured_previous_provider(row.tool, row.record), row.expected) << row.record.dump();
}

}  // namespace
}  // namespace zephra
