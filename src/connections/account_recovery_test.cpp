// Returns to the account after real-life sequences and damage: hand edits
// made while on the account survive the next return, a record that cannot be
// read never traps a tool on the gateway, and the user's own file modes come
// back.
#include <gtest/gtest.h>

#include <functional>

#include "connections/account.h"
#include "connections/status.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "memory/store.h"
#include "platform/fs.h"
#include "sim/sim_fixture.h"
#include "testing/system_objects.h"
#include "testing/test_env.h"
#include "tools/claude_code.h"
#include "tools/codex_config.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

constexpr const char* kKey = "zp_test_recovery_01";
constexpr const char* kClaudeModel = "claude-sonnet-5[1m]";
constexpr const char* kCodexModel = "gpt-6-astra[1m]";

// One tool seen through the operations a user runs on it.
struct Tool {
  std::string id;
  fs::path (*file)(const testing::TempUser&);
  std::string own;     // the user's own configuration
  std::string edited;  // the same after a hand edit made on the account
  std::function<void()> connect;
  std::function<Json()> to_account;
};

std::vector<Tool> tools() {
  return {
      {"claude-code", [](const testing::TempUser& u) { return u.claude_home() / "settings.json"; },
       "{\n  \"env\": {\n    \"KEEP\": \"1\"\n  },\n  \"model\": \"opus\"\n}\n",
       "{\n  \"env\": {\n    \"KEEP\": \"1\",\n    \"ANTHROPIC_MODEL\": \"hand\"\n  },\n  \"model\": "
       "\"haiku\"\n}\n",
       [] { configure_claude_code(kKey, kClaudeModel); }, [] { return disconnect_claude_code(); }},
      {"codex", [](const testing::TempUser& u) { return u.codex_home() / "config.toml"; },
       "# mine\nmodel = \"o3\"\n\n[tui]\nnotifications = true\n",
       "# mine\nmodel = \"gpt-5-hand\"\n\n[tui]\nnotifications = true\n",
       [] { configure_codex(kKey, kCodexModel); }, [] { return disconnect_codex(); }},
  };
}

// Everything a connection writes into a file that had none of it.
std::vector<std::string> all_of_ours(const std::string& tool) {
  if (tool == "codex") return {"model", "model_provider", "model_catalog_json", "[model_providers.zephra]"};
  return {"env.ANTHROPIC_BASE_URL", "env.ANTHROPIC_AUTH_TOKEN", "env.ANTHROPIC_API_KEY", "env.ANTHROPIC_MODEL",
          "env.ANTHROPIC_DEFAULT_OPUS_MODEL", "env.ANTHROPIC_DEFAULT_SONNET_MODEL",
          "env.ANTHROPIC_DEFAULT_HAIKU_MODEL", "env.CLAUDE_CODE_SUBAGENT_MODEL", "model"};
}

class AccountRecovery : public ::testing::Test {
 protected:
  testing::TempUser user;
  sim::ScopedSimulatedGateway gateway;
};

TEST_F(AccountRecovery, HandEditMadeOnTheAccountSurvivesTheNextReturn) {
  for (const Tool& tool : tools()) {
    const fs::path file = tool.file(user);
    write_bytes(file, tool.own);
    tool.connect();
    tool.to_account();
    EXPECT_EQ(read_bytes(file), tool.own) << tool.id;
    write_bytes(file, tool.edited);
    tool.connect();
    tool.connect();  // again while on the gateway: the capture of the edit stays
    tool.to_account();
    EXPECT_EQ(read_bytes(file), tool.edited) << tool.id << ": the hand edit was reverted";
  }
}

TEST_F(AccountRecovery, UnreadableRecordIsRebuiltOnTheWayBack) {
  struct Damage {
    const char* name;
    std::function<void(const fs::path& record, const testing::TempUser& user)> apply;
  } damages[] = {
      {"empty", [](const fs::path& r, const testing::TempUser&) { write_bytes(r, ""); }},
      {"truncated",
       [](const fs::path& r, const testing::TempUser&) {
         const std::string whole = read_bytes(r);
         write_bytes(r, whole.substr(0, whole.size() / 2));
       }},
      {"bit flipped",
       [](const fs::path& r, const testing::TempUser&) {
         std::string bytes = read_bytes(r);
         const std::size_t at = bytes.find("\"protected\": \"") + 20;
         bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
         write_bytes(r, bytes);
       }},
#ifndef _WIN32  // the user key file; Windows seals with the account's own key, which has no file
      {"another key",
       [](const fs::path&, const testing::TempUser& u) {
         write_bytes(u.local_app_data() / "Zephra" / "keys" / "user.key", std::string(32, '\x5A'));
       }},
      {"zero-length user key",
       [](const fs::path&, const testing::TempUser& u) {
         write_bytes(u.local_app_data() / "Zephra" / "keys" / "user.key", "");
       }},
#endif
  };
  for (const Tool& tool : tools()) {
    for (const auto& damage : damages) {
      SCOPED_TRACE(tool.id + " / " + damage.name);
      const fs::path file = tool.file(user);
      fs::remove_all(user.root() / "home");
      fs::remove_all(user.local_app_data());
      write_bytes(file, tool.own);
      tool.connect();
      tool.connect();  // the newest backup is on the gateway too
      const fs::path record = _state_path(tool.id);
      damage.apply(record, user);
      const std::string damaged_record = read_bytes(record);

      const Json result = tool.to_account();
      EXPECT_EQ(read_bytes(file), tool.own);
      EXPECT_EQ(connection_status(tool.id)["mode"], "account");
      EXPECT_EQ(result["notice"],
                return_notice_text(ReturnNotice::record_rebuilt_from_backup, {}, tool.id, std::nullopt));
      // The new record reads, and the damaged one is kept beside it.
      EXPECT_EQ(read_state(tool.id)["api_key"], kKey);
      bool kept = false;
      for (const fs::path& b : testing::backups_of(record)) kept = kept || read_bytes(b) == damaged_record;
      EXPECT_TRUE(kept);
      // And the way back to the gateway needs neither the key nor a repair.
      tool.connect();
      EXPECT_EQ(connection_status(tool.id)["mode"], "api");
    }
  }
}

// Connected from no file at all, there is no backup to take values from:
// the notice says the gateway's settings were removed, not that a backup was used.
TEST_F(AccountRecovery, ARecordRebuiltWithoutABackupSaysSo) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.id);
    tool.connect();
    ASSERT_TRUE(testing::backups_of(tool.file(user)).empty());
    write_bytes(_state_path(tool.id), "");
    const Json result = tool.to_account();
    EXPECT_EQ(result["notice"], return_notice_text(ReturnNotice::record_rebuilt_without_backup,
                                                   all_of_ours(tool.id), tool.id, std::nullopt));
    EXPECT_NE(result["notice"].get<std::string>().find("Não havia backup do arquivo na conta própria: só as "
                                                        "configurações do gateway foram removidas ("),
              std::string::npos);
    EXPECT_EQ(connection_status(tool.id)["mode"], "account");
  }
}

TEST_F(AccountRecovery, UnreadableRecordWithoutOurKeyStillLeavesTheGateway) {
  const fs::path settings = user.claude_home() / "settings.json";
  write_bytes(settings, "{\"env\": {\"KEEP\": \"1\"}}");
  configure_claude_code(kKey, kClaudeModel);
  Json on_gateway = _read_json_object(settings);
  on_gateway["env"]["ANTHROPIC_AUTH_TOKEN"] = "sk-not-ours";
  write_bytes(settings, json_text(on_gateway));
  write_bytes(_state_path("claude-code"), "");
  const Json result = disconnect_claude_code();
  EXPECT_EQ(result["notice"],
            return_notice_text(ReturnNotice::record_unreadable, all_of_ours("claude-code"), "claude-code",
                               std::nullopt));
  EXPECT_EQ(_read_json_object(settings), parse_json(R"({"env": {"KEEP": "1"}})"));
  EXPECT_EQ(read_bytes(_state_path("claude-code")), "")
      << "an unreadable record is never removed or rewritten";
}

TEST_F(AccountRecovery, LinkToNothingIsRefusedBeforeAnythingIsRecordedOrWritten) {
  for (const Tool& tool : tools()) {
    const fs::path file = tool.file(user);
    const fs::path missing = user.root() / "dotfiles" / tool.id / file.filename();
    fs::create_directories(file.parent_path());
    ZEPHRA_SYMLINK_OR_SKIP(missing, file);
    try {
      tool.connect();
      ADD_FAILURE() << tool.id << ": a dangling link was connected";
    } catch (const ZephraEngineError& e) {
      EXPECT_EQ(std::string(e.what()), dangling_link_text(file, missing)) << tool.id;
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    EXPECT_FALSE(fs::exists(_state_path(tool.id))) << tool.id;
    EXPECT_FALSE(fs::exists(file.parent_path() / "zephra-models.json")) << tool.id;
  }
}

#ifndef _WIN32
TEST_F(AccountRecovery, KeyBearingFileIsPrivateAndTheUsersModeComesBack) {
  for (const Tool& tool : tools()) {
    for (unsigned own_mode : {0644u, 0640u, 0600u}) {
      SCOPED_TRACE(tool.id + " " + std::to_string(own_mode));
      const fs::path file = tool.file(user);
      fs::remove_all(user.root() / "home");
      write_bytes(file, tool.own);
      platform::set_file_mode(file, own_mode);
      tool.connect();
      EXPECT_EQ(*platform::file_mode(file) & 077u, 0u) << "group and other read the key";
      tool.to_account();
      EXPECT_EQ(*platform::file_mode(file), own_mode);
    }
  }
}
#endif

}  // namespace
}  // namespace zephra
