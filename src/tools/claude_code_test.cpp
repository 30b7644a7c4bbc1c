#include "tools/claude_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "memory/store.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempUser;
using testing::write_bytes;

const std::string kKey = "zp_test_ClaudeCodeKey_42";
const std::string kModel = "claude-sonnet-5[1m]";

using testing::keys_of;

using testing::backups_of;

class ClaudeCode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gateway_ = std::make_unique<sim::ScopedSimulatedGateway>(); }
  static void TearDownTestSuite() { gateway_.reset(); }
  fs::path settings() const { return user_.claude_home() / "settings.json"; }
  std::string gateway_root() const { return gateway_->sim().primary_root(); }

  static std::unique_ptr<sim::ScopedSimulatedGateway> gateway_;
  TempUser user_;
};
std::unique_ptr<sim::ScopedSimulatedGateway> ClaudeCode::gateway_;

std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no failure>";
}

TEST_F(ClaudeCode, NoSettingsFileCreatesOneWithEnvThenModel) {
  const Json details = configure_claude_code("  " + kKey + "\n", kModel);
  ASSERT_TRUE(fs::exists(settings()));
  const std::string text = read_bytes(settings());
  const Json written = parse_json(text);
  EXPECT_EQ(text, json_text(written));
  EXPECT_EQ(keys_of(written), (std::vector<std::string>{"env", "model"}));
  std::vector<std::string> eight(CLAUDE_ENV_KEYS.begin(), CLAUDE_ENV_KEYS.end());
  EXPECT_EQ(keys_of(written["env"]), eight);
  EXPECT_EQ(written["env"]["ANTHROPIC_BASE_URL"], gateway_root());
  EXPECT_EQ(written["env"]["ANTHROPIC_AUTH_TOKEN"], kKey);
  EXPECT_EQ(written["env"]["ANTHROPIC_API_KEY"], "");
  for (const char* name :
       {"ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
        "ANTHROPIC_DEFAULT_HAIKU_MODEL", "CLAUDE_CODE_SUBAGENT_MODEL"})
    EXPECT_EQ(written["env"][name], kModel) << name;
  EXPECT_EQ(written["model"], kModel);

  EXPECT_EQ(keys_of(details), (std::vector<std::string>{"ok", "tool", "provider", "model", "models_count",
                                                        "config_path", "backup_path"}));
  EXPECT_EQ(details["ok"], true);
  EXPECT_EQ(details["tool"], "claude-code");
  EXPECT_EQ(details["provider"], "zephra");
  EXPECT_EQ(details["model"], kModel);
  EXPECT_EQ(details["models_count"], 4) << "the simulator offers four Claude models";
  EXPECT_EQ(details["config_path"], settings().string());
  EXPECT_TRUE(details["backup_path"].is_null());

  const Json record = read_state("claude-code");
  EXPECT_EQ(record["api_key"], kKey);
  EXPECT_EQ(record["model"], kModel);
}

// Placement over real and hand-made settings: the expected member orders are
// written out, and everything we do not own must come back unchanged.
TEST_F(ClaudeCode, PlacementOverRealAndEdgeSettings) {
  const fs::path real = testing::real_config("claude-code", "");
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> root_order;
    std::vector<std::string> env_order;
  };
  const std::vector<std::string> eight(CLAUDE_ENV_KEYS.begin(), CLAUDE_ENV_KEYS.end());
  auto with = [](std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const std::vector<Case> cases = {
      {"Kevin-Mok",
       read_bytes(real / "Kevin-Mok-ai-cli-dotfiles.settings.json"),
       {"statusLine", "permissions", "model", "enabledPlugins", "env"},
       eight},
      {"jianlanglinhei",
       read_bytes(real / "jianlanglinhei-claude-agent-ui.settings.json"),
       {"$schema", "alwaysThinkingEnabled", "env", "permissions", "model"},
       {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "ANTHROPIC_DEFAULT_HAIKU_MODEL",
        "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_MODEL",
        "ANTHROPIC_SMALL_FAST_MODEL", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "ANTHROPIC_API_KEY",
        "CLAUDE_CODE_SUBAGENT_MODEL"}},
      {"nijaru",
       read_bytes(real / "nijaru-dotfiles.settings.json"),
       {"$schema", "respectGitignore", "env", "attribution", "permissions", "model", "hooks", "statusLine",
        "enabledPlugins", "effortLevel", "autoMemoryEnabled", "skipDangerousModePermissionPrompt"},
       with({"CLAUDE_CODE_DISABLE_TERMINAL_TITLE", "CLAUDE_CODE_DISABLE_1M_CONTEXT"}, eight)},
      {"empty object", "{}", {"env", "model"}, eight},
      {"empty env", R"({"env": {}})", {"env", "model"}, eight},
      {"api key in its old place",
       R"({"env": {"X": "1", "ANTHROPIC_API_KEY": "sk-ant-user", "Y": "2"}})",
       {"env", "model"},
       {"X", "ANTHROPIC_API_KEY", "Y", "ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_MODEL",
        "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL",
        "CLAUDE_CODE_SUBAGENT_MODEL"}},
      {"env after model stays after",
       R"({"model": "opus", "a": 1, "env": {"ANTHROPIC_MODEL": "x"}, "z": 2})",
       {"model", "a", "env", "z"},
       {"ANTHROPIC_MODEL", "ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY",
        "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL",
        "CLAUDE_CODE_SUBAGENT_MODEL"}},
      {"non-ASCII, BOM and CR LF",
       "\xEF\xBB\xBF{\r\n  \"título\": \"Configuração — 日本\",\r\n  \"env\": "
       "{\"SAUDAÇÃO\": \"olá\"}\r\n}",
       {"título", "env", "model"},
       with({"SAUDAÇÃO"}, eight)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempUser user;
    const fs::path path = user.claude_home() / "settings.json";
    write_bytes(path, c.text);
    const Json before = _read_json_object(path);
    const Json details = configure_claude_code(kKey, kModel);

    const std::string text = read_bytes(path);
    const Json after = parse_json(text);
    EXPECT_EQ(text, json_text(after)) << "two-space JSON text form, non-ASCII as is, one final LF";
    EXPECT_EQ(keys_of(after), c.root_order);
    EXPECT_EQ(keys_of(after["env"]), c.env_order);
    for (auto it = before.begin(); it != before.end(); ++it)
      if (it.key() != "env" && it.key() != "model") EXPECT_EQ(after[it.key()], it.value()) << it.key();
    if (before.contains("env"))
      for (auto it = before["env"].begin(); it != before["env"].end(); ++it)
        if (std::find(eight.begin(), eight.end(), it.key()) == eight.end())
          EXPECT_EQ(after["env"][it.key()], it.value()) << it.key();
    EXPECT_EQ(after["model"], kModel);
    EXPECT_EQ(after["env"]["ANTHROPIC_API_KEY"], "");
    EXPECT_EQ(after["env"]["ANTHROPIC_BASE_URL"], gateway_root());
    if (c.text.find("título") != std::string::npos) {
      EXPECT_NE(text.find("\"título\": \"Configuração — 日本\""), std::string::npos);
      EXPECT_EQ(text.find("\\u"), std::string::npos);
      EXPECT_EQ(text.find('\r'), std::string::npos);
    }

    // The old file is whole in the backup beside the new one.
    const auto backups = backups_of(path);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(details["backup_path"], backups[0].string());
    EXPECT_EQ(read_bytes(backups[0]), c.text);
  }
}

TEST_F(ClaudeCode, ApplyingTwiceGivesTheSameContentAndOneMoreBackup) {
  write_bytes(settings(), R"({"theme": "dark", "env": {"KEEP": "1"}})");
  configure_claude_code(kKey, kModel);
  const std::string first = read_bytes(settings());
  ASSERT_EQ(backups_of(settings()).size(), 1u);
  configure_claude_code(kKey, kModel);
  EXPECT_EQ(read_bytes(settings()), first);
  EXPECT_EQ(backups_of(settings()).size(), 2u);
  std::size_t same_as_first = 0;
  for (const auto& b : backups_of(settings())) same_as_first += read_bytes(b) == first;
  EXPECT_EQ(same_as_first, 1u) << "the second backup holds the first connection's file";
}

TEST_F(ClaudeCode, RefusalsLeaveTheFileAndTheRecordAlone) {
  struct Case {
    std::string name;
    std::string text;
    std::string key;
    std::string model;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"env null", R"({"env": null, "model": "opus"})", kKey, kModel,
       std::string(CLAUDE_CODE_ENV_INVALID_TEXT)},
      {"env text", R"({"env": "x"})", kKey, kModel, std::string(CLAUDE_CODE_ENV_INVALID_TEXT)},
      {"env array", R"({"env": []})", kKey, kModel, std::string(CLAUDE_CODE_ENV_INVALID_TEXT)},
      {"malformed", "{\"env\": ", kKey, kModel, std::string(MALFORMED_JSON_TEXT)},
      {"not an object", "[1]", kKey, kModel, std::string(NOT_AN_OBJECT_TEXT)},
      {"GPT model", "{}", kKey, "gpt-6-astra[1m]",
       "O modelo selecionado não está disponível neste acesso. Valide a chave novamente."},
      {"model in another case", "{}", kKey, "CLAUDE-SONNET-5[1m]",
       "O modelo selecionado não está disponível neste acesso. Valide a chave novamente."},
      {"no Claude models", "{}", "zp_test_noclaude_key", kModel,
       "Nenhum modelo Claude está disponível neste acesso. Confira seu plano ou selecione outra ferramenta."},
      {"expired key", "{}", "zp_test_expired_key", kModel,
       "O período desta chave terminou. Confira a validade do seu acesso."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempUser user;
    const fs::path path = user.claude_home() / "settings.json";
    write_bytes(path, c.text);
    const auto mtime = fs::last_write_time(path);
    const std::string message = error_text([&] { configure_claude_code(c.key, c.model); });
    EXPECT_EQ(message, c.error);
    EXPECT_EQ(message.find("zp_"), std::string::npos) << "never the key in a message";
    EXPECT_EQ(read_bytes(path), c.text);
    EXPECT_EQ(fs::last_write_time(path), mtime);
    EXPECT_TRUE(backups_of(path).empty());
    EXPECT_FALSE(fs::exists(_state_path("claude-code"))) << "nothing recorded";
  }
}

TEST_F(ClaudeCode, AFailedRecordSaveLeavesTheSettingsUnchanged) {
  const std::string text = R"({"env": {"A": "b"}})";
  write_bytes(settings(), text);
  // A file where the records folder should be: the record cannot be written.
  write_bytes(user_.local_app_data() / "Zephra" / "connections", "not a folder");
  EXPECT_THROW(configure_claude_code(kKey, kModel), std::exception);
  EXPECT_EQ(read_bytes(settings()), text);
  EXPECT_TRUE(backups_of(settings()).empty());
}

}  // namespace
}  // namespace zephra
