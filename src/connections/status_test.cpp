/*
 * Runs connection_status for the three tools against files written into a temporary user's
 * folders. The helper outcome_of folds the status or the thrown error into one string, so the
 * table tests are rows of file content beside the string expected. Temporary users and policy
 * readers work by scope and must exist before the status is asked for. The last tests cover saved
 * connections, links with a missing target and the Windows path rule, which needs no files.
 */
#include "connections/status.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/vocabulary.h"
#include "desktop/library.h"
#include "desktop/policy.h"
#include "memory/capture.h"
#include "memory/store.h"
#include "testing/system_objects.h"
#include "testing/test_env.h"
#include "tools/codex_catalog.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::write_bytes;

// Gives "mode|model|ok" or "mode|model|repair", or names the error. A model that is not text is
// dumped as JSON, so one shown as null reads "account|null|ok", while an absent model stays "" and
// leaves the middle empty: "account||ok".
std::string outcome_of(std::string_view tool) {
  try {
    const Json s = connection_status(tool);
    return s["mode"].get<std::string>() + "|" + (s["model"].is_string() ? s["model"].get<std::string>() : s["model"].dump()) +
           "|" + (s["needs_repair"].get<bool>() ? "repair" : "ok");
  } catch (const ZephraEngineError& e) {
    return std::string("error: ") + e.what();
  } catch (const MalformedDataError&) {
    return "malformed";
  }
}

// Held as std::string so that the rows can join them to raw string literals with +.
const std::string kPrimary(ZEPHRA_PRIMARY_URL);
const std::string kPublic(ANTHROPIC_PUBLIC_API_URL);

TEST(ConnectionStatus, AnswersItsMembersInOrder) {
  testing::TempUser user;
  const Json s = connection_status("claude-code");
  std::vector<std::string> keys;
  // Collecting the keys into a list makes their order part of the check: the object has to keep
  // insertion order, as sorted keys would start with "has_saved_connection".
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"tool", "mode", "model", "has_saved_connection", "needs_repair"}));
  EXPECT_EQ(s["tool"], "claude-code");
  try {
    // Tool names are compared exactly, so the capital letter alone makes this one unknown.
    connection_status("Codex");
    ADD_FAILURE();
  } catch (const ZephraEngineError& e) {
    EXPECT_STREQ(e.what(), "Ferramenta desconhecida.");
  }
}

// After trailing slashes are trimmed, the public address must match exactly, so "/v1" behind it
// gives "other", while the gateway is still recognised with "/v1/". Null is also treated
// differently by level: a null "env" is an error, but a null URL inside it counts as no URL and
// gives the account.
TEST(ConnectionStatus, ClaudeCodeTable) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // nullopt: no file
    std::string expected;
  } cases[] = {
      {"no file", std::nullopt, "account||ok"},
      {"gateway api root with slash", R"({"env":{"ANTHROPIC_BASE_URL":")" + kPrimary + R"(/v1/"},"model":"m"})", "api|m|ok"},
      {"public api with two slashes", R"({"env":{"ANTHROPIC_BASE_URL":")" + kPublic + R"(//"}})", "account||ok"},
      {"public api with /v1", R"({"env":{"ANTHROPIC_BASE_URL":")" + kPublic + R"(/v1"}})", "other||ok"},
      {"empty url", R"({"env":{"ANTHROPIC_BASE_URL":""},"model":"opus"})", "account|opus|ok"},
      {"another provider", R"({"env":{"ANTHROPIC_BASE_URL":"https://proxy.example"}})", "other||ok"},
      {"env null", R"({"env":null})", "error: O campo env do Claude terminal está inválido."},
      {"url not text", R"({"env":{"ANTHROPIC_BASE_URL":5}})", "malformed"},
      {"nested 20000 levels", R"({"env":{},"x":)" + std::string(20000, '[') + std::string(20000, ']') + "}",
       "error: A configuração existente contém JSON inválido. Corrija esse arquivo antes de conectar; ele foi "
       "preservado."},
      {"integer beyond 64 bits", R"({"model":"opus","n":123456789012345678901234567890})", "account|opus|ok"},
      // What a return to the account puts back when the capture held a null URL.
      {"url null", R"({"env":{"ANTHROPIC_BASE_URL":null},"model":"opus"})", "account|opus|ok"},
      {"not an object", "[]", "error: A configuração existente deve ser um objeto JSON. O arquivo foi preservado."},
  };
  for (const auto& c : cases) {
    // A new user for each row keeps one row's settings file from reaching the next, which matters
    // for rows that write none.
    testing::TempUser user;
    if (c.settings) write_bytes(user.claude_home() / "settings.json", *c.settings);
    EXPECT_EQ(outcome_of("claude-code"), c.expected) << c.name;
  }
}

// Repair has two sources: a leftover zephra profile or selector, which counts in any mode, and an
// unusable model catalog, which counts only in "api" mode. The model is read from the root alone,
// so the row whose profile "mine" sets model "p" still expects an empty model.
TEST(ConnectionStatus, CodexTable) {
  testing::TempUser user;
  // A complete catalog for the "api" rows that point at one.
  const fs::path good_catalog = user.root() / "catalog" / "zephra-models.json";
  _atomic_write(good_catalog, json_text(native_catalog({Json::object({{"id", "gpt-x"}})})));
  // generic_string writes forward slashes; backslashes in a Windows path would be read as escapes
  // inside a quoted TOML string.
  const std::string catalog_line = "model_catalog_json = \"" + good_catalog.generic_string() + "\"\n";

  struct Case {
    const char* name;
    std::optional<std::string> config;
    std::string expected;
  } cases[] = {
      {"no file", std::nullopt, "account||ok"},
      {"openai with a zephra profile", "model_provider = \"openai\"\n[profiles.zephra]\nmodel = \"x\"\n", "account||repair"},
      {"selector zephra", "profile = \"zephra\"\n", "account||repair"},
      {"relative catalog", "model = \"gpt-x\"\nmodel_provider = \"zephra\"\nmodel_catalog_json = \"zephra-models.json\"\n",
       "api|gpt-x|repair"},
      {"absolute complete catalog", "model = \"gpt-x\"\nmodel_provider = \"zephra\"\n" + catalog_line, "api|gpt-x|ok"},
      {"absolute missing catalog",
       "model_provider = \"zephra\"\nmodel_catalog_json = \"" + (user.root() / "nope.json").generic_string() + "\"\n",
       "api||repair"},
      {"catalog not text", "model_provider = \"zephra\"\nmodel_catalog_json = 1\n", "api||repair"},
      {"no catalog key", "model_provider = \"zephra\"\n", "api||repair"},
      {"own profile selects zephra", "profile = \"mine\"\n[profiles.mine]\nmodel_provider = \"zephra\"\nmodel = \"p\"\n",
       "api||repair"},
      {"selected profile not defined", "profile = \"mine\"\nmodel_provider = \"openai\"\n", "account||ok"},
      {"third provider", "model_provider = \"azure\"\nmodel = \"gpt-4o\"\n", "other|gpt-4o|ok"},
      // Values with no JSON form are shown, not turned into a failed status.
      {"model a date-time", "model = 1979-05-27T07:32:00Z\n", "account|1979-05-27T07:32:00Z|ok"},
      {"provider a local date", "model_provider = 2024-01-02\nmodel = \"m\"\n", "other|m|ok"},
      {"model inf", "model = inf\n", "account|null|ok"},
      {"bom and crlf", "\xEF\xBB\xBFmodel = \"a\"\r\nmodel_provider = \"openai\"\r\n", "account|a|ok"},
      {"profiles not a table", "profiles = \"x\"\n", "malformed"},
      {"selected profile not a table", "profile = \"p\"\nprofiles = { p = 1 }\n", "malformed"},
      // Without a root "profile" no profile is selected, the one named "" included.
      {"empty-named profile, no selector", "model_provider = \"openai\"\n[profiles.\"\"]\nmodel_provider = \"azure\"\n",
       "account||ok"},
      {"empty-named profile selected", "profile = \"\"\n[profiles.\"\"]\nmodel_provider = \"azure\"\n", "other||ok"},
      {"not toml", "model = \n",
       "error: O arquivo TOML existente é inválido (linha 1, coluna 9). Ele foi preservado; corrija a configuração "
       "antes de conectar."},
      {"not toml, later line", "model = \"a\"\n\n[t]\nk = = 1\n",
       "error: O arquivo TOML existente é inválido (linha 4, coluna 5). Ele foi preservado; corrija a configuração "
       "antes de conectar."},
      // 100000 tables deep: refused where the key passes the bound, not a crash.
      {"header nesting 100000 tables", "[" + [] {
         // The header is "[a.a.a…", so with columns counted from 1 the nth "a" stands at column
         // 2n. The expected column 514 is therefore the 257th part of the key, far before the end
         // of the text.
         std::string key = "a";
         for (int i = 1; i < 100000; ++i) key += ".a";
         return key;
       }() + "]\nk = 1\n",
       "error: O arquivo TOML existente é inválido (linha 1, coluna 514). Ele foi preservado; corrija a configuração "
       "antes de conectar."},
      {"not utf-8", "model = \"\xFF\"\n",
       "error: O arquivo TOML existente é inválido. Ele foi preservado; corrija a configuração antes de conectar."},
  };
  for (const auto& c : cases) {
    // The user is shared by all rows because the catalog lives under its root, so the Codex folder
    // is cleared instead. Without this the "no config" case could read an earlier row's file.
    fs::remove_all(user.codex_home());
    if (c.config) write_bytes(user.codex_home() / "config.toml", *c.config);
    EXPECT_EQ(outcome_of("codex"), c.expected) << c.name;
  }
}

// The index names the applied profile, and only an id in UUID form leads to a profile file. A
// missing index, a bad id or a missing file each leave an empty profile, which reads as the
// account; a file that exists but is not JSON is an error.
TEST(ConnectionStatus, ClaudeDesktopTable) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string gateway_profile = R"({"inferenceProvider":"gateway","inferenceGatewayBaseUrl":")" + kPrimary +
                                      R"(/","inferenceModels":[{"name":"claude-sonnet-5[1m]","labelOverride":"x"}]})";
  struct Case {
    const char* name;
    std::optional<std::string> meta;
    std::optional<std::string> profile;  // written as ID.json
    std::string expected;
  } cases[] = {
      {"no index", std::nullopt, std::nullopt, "account||ok"},
      {"applied id not a uuid", R"({"entries":[],"appliedId":"abc"})", std::nullopt, "account||ok"},
      {"uuid without its file", R"({"entries":[],"appliedId":")" + id + R"("})", std::nullopt, "account||ok"},
      {"our gateway profile", R"({"entries":[{"id":")" + id + R"("}],"appliedId":")" + id + R"("})", gateway_profile,
       "api|claude-sonnet-5[1m]|ok"},
      {"foreign gateway", R"({"entries":[],"appliedId":")" + id + R"("})",
       R"({"inferenceProvider":"gateway","inferenceGatewayBaseUrl":"https://other.example","inferenceModels":["m1"]})",
       "other|m1|ok"},
      {"model entry without name", R"({"entries":[],"appliedId":")" + id + R"("})",
       R"({"inferenceProvider":"bedrock","inferenceModels":[{}]})", "other||ok"},
      {"profile not json", R"({"entries":[],"appliedId":")" + id + R"("})", "{",
       "error: A configuração existente contém JSON inválido. Corrija esse arquivo antes de conectar; ele foi "
       "preservado."},
      {"organization link", R"({"entries":[],"hybridPointer":"x"})", std::nullopt,
       std::string("error: ") + std::string(ORGANIZATION_LINK_TEXT)},
  };
  for (const auto& c : cases) {
    testing::TempUser user;
    // Asked for after the temporary user is set up, since the folder is located through the
    // environment.
    const fs::path library = config_library();
    if (c.meta) write_bytes(library / "_meta.json", *c.meta);
    if (c.profile) write_bytes(library / (id + ".json"), *c.profile);
    // A non-id "appliedId" never leads to reading a file named after it.
    write_bytes(library / "abc.json", "not json");
    EXPECT_EQ(outcome_of("claude-desktop"), c.expected) << c.name;
  }

  testing::TempUser user;
  // One policy value under the current user's hive is enough for a refusal, even though the other
  // hive answers nothing.
  ScopedPolicyReader policy([](platform::RegistryHive hive) -> std::optional<std::vector<std::string>> {
    if (hive == platform::RegistryHive::current_user) return std::vector<std::string>{"inferenceProvider"};
    return std::nullopt;
  });
  EXPECT_EQ(outcome_of("claude-desktop"), std::string("error: ") + std::string(MANAGED_POLICY_TEXT));
  user.env().unset("LOCALAPPDATA");
  // The policy is checked before the library folder is located, so the reader above has to be
  // overridden, or its refusal would hide the missing folder error expected here.
  ScopedPolicyReader no_policy([](platform::RegistryHive) { return std::optional<std::vector<std::string>>(); });
  EXPECT_EQ(outcome_of("claude-desktop"), "error: Não foi possível localizar a pasta local do usuário Windows.");
}

TEST(ConnectionStatus, SavedConnectionNeedsKeyAndModelAndIgnoresABadRecord) {
  testing::TempUser user;
  EXPECT_FALSE(connection_status("claude-code")["has_saved_connection"].get<bool>());
  // A key with an empty model does not count as a saved connection; both must be set.
  remember_connection("claude-code", "zp_test_abc", Json(""), Json::object());
  EXPECT_FALSE(connection_status("claude-code")["has_saved_connection"].get<bool>());
  remember_connection("claude-code", "zp_test_abc", Json("claude-sonnet-5[1m]"), Json::object());
  EXPECT_TRUE(connection_status("claude-code")["has_saved_connection"].get<bool>());
  // A damaged record never fails the status.
  write_bytes(_state_path("claude-code"), R"({"version": 1, "protected": "@@"})");
  EXPECT_FALSE(connection_status("claude-code")["has_saved_connection"].get<bool>());
}

TEST(ConnectionStatus, ALinkToNothingIsNamedNotShownAsTheAccount) {
  for (const char* tool : {"claude-code", "codex"}) {
    testing::TempUser user;
    const fs::path file = config_path_for(tool);
    const fs::path missing = user.root() / "dotfiles" / file.filename();
    // Creates the folder for the link but not "dotfiles", so the link's target stays missing.
    fs::create_directories(file.parent_path());
    ZEPHRA_SYMLINK_OR_SKIP(missing, file);
    EXPECT_EQ(outcome_of(tool), "error: " + dangling_link_text(file, missing)) << tool;
    EXPECT_TRUE(fs::is_symlink(file)) << tool;
  }
}

TEST(AbsolutePaths, WindowsRule) {
  for (const char* yes : {"C:\\Users\\a\\.codex\\zephra-models.json", "c:/x", "\\\\server\\share\\x.json", "//srv/sh/x"})
    EXPECT_TRUE(is_absolute_windows_path(yes)) << yes;
  // Each entry lacks one part of the rule: "C:relative" has no separator after the colon, "/usr/x"
  // has one leading separator where a share needs two, and "\\server" ends before any share name.
  for (const char* no : {"zephra-models.json", "C:relative", "\\rooted-no-drive", "/usr/x", "\\\\server", "", "C:"})
    EXPECT_FALSE(is_absolute_windows_path(no)) << no;
}

}  // namespace
}  // namespace zephra
