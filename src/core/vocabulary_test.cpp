/*
 * Pins down three vocabulary helpers: which JSON values count as a gateway URL, how a key is
 * trimmed and checked, and where each tool's configuration file lives. The first two are driven by
 * tables of accepted and refused values. The path test works on one temporary user and changes its
 * environment step by step, so the expectations of each block depend on the changes made before
 * it.
 */
#include "core/vocabulary.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/errors.h"
#include "core/gateway_roots.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

TEST(IsZephraUrl, RecognisesRootsAndApiRootsWithTrailingSlashes) {
  const std::string primary(ZEPHRA_PRIMARY_URL), legacy(ZEPHRA_LEGACY_URL), alias(ZEPHRA_ALIAS_URL);
  for (const auto& root : {primary, legacy, alias}) {
    for (const char* suffix : {"", "/", "//", "/v1", "/v1/", "/v1///"}) {
      EXPECT_TRUE(is_zephra_url(Json(root + suffix))) << root + suffix;
    }
  }
}

TEST(IsZephraUrl, RefusesEverythingElse) {
  std::string upper(ZEPHRA_PRIMARY_URL);
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  // The match is case-sensitive and covers the whole string: a path that goes on after "/v1" is
  // refused, and so is an object that merely holds a valid URL.
  const Json refused[] = {Json(upper),
                          Json(std::string(ZEPHRA_PRIMARY_URL) + "/v1/models"),
                          Json(std::string(ANTHROPIC_PUBLIC_API_URL)),
                          Json(nullptr),
                          Json(3),
                          Json::object({{"url", Json(std::string(ZEPHRA_PRIMARY_URL))}}),
                          Json("")};
  for (const auto& value : refused) EXPECT_FALSE(is_zephra_url(value)) << value.dump();
}

TEST(NormalizeKey, TrimsUnicodeSpaceAndChecksTheForm) {
  EXPECT_EQ(normalize_key(Json(" \n\tzp_live_abc-DEF_09\r\n ")), "zp_live_abc-DEF_09");
  EXPECT_EQ(normalize_key(Json("\xC2\xA0zp_test_x\xE2\x80\x83")), "zp_test_x");  // NBSP, em space
  // The prefix must match exactly and something must follow it. The inner space shows that
  // trimming reaches only the ends, and the last entry that letters outside ASCII are refused.
  const Json refused[] = {Json("zp_live_"), Json("ZP_LIVE_abc"), Json("zp_prod_abc"), Json("zp_live_a.b"),
                          Json("zp_live_a b"), Json(nullptr), Json(42), Json("zp_live_ação")};
  for (const auto& value : refused) {
    try {
      normalize_key(value);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining values are
      // still tried.
      ADD_FAILURE() << "accepted " << value.dump();
    } catch (const InvalidKeyError& e) {
      EXPECT_EQ(std::string(e.what()), INVALID_KEY_FORMAT_TEXT);
    }
  }
}

TEST(ToolPaths, FollowTheEnvironment) {
  testing::TempUser user;
  auto& env = user.env();
  EXPECT_EQ(config_path_for("codex"), user.codex_home() / "config.toml");
  EXPECT_EQ(config_path_for("claude-code"), user.claude_home() / "settings.json");
  EXPECT_EQ(config_path_for("claude-desktop"), user.local_app_data() / "Claude-3p" / "configLibrary" / "_meta.json");

  // The two variables treat "~" differently: CODEX_HOME is used literally, while CLAUDE_CONFIG_DIR
  // is expanded to the user's home.
  env.set("CODEX_HOME", "~/cx");
  env.set("CLAUDE_CONFIG_DIR", "~/cl");
  EXPECT_EQ(config_path_for("codex"), std::filesystem::path("~/cx/config.toml"));
  EXPECT_EQ(config_path_for("claude-code"), user.home() / "cl" / "settings.json");

  // Set but empty is not the same as unset: an empty value gives a bare relative file name, and
  // only an unset one falls back to the folder under home.
  env.set("CODEX_HOME", "");
  env.set("CLAUDE_CONFIG_DIR", "");
  EXPECT_EQ(config_path_for("codex"), std::filesystem::path("config.toml"));
  EXPECT_EQ(config_path_for("claude-code"), std::filesystem::path("settings.json"));

  env.unset("CODEX_HOME");
  env.unset("CLAUDE_CONFIG_DIR");
  EXPECT_EQ(config_path_for("codex"), user.home() / ".codex" / "config.toml");
  EXPECT_EQ(config_path_for("claude-code"), user.home() / ".claude" / "settings.json");

  // Only the desktop app's path needs LOCALAPPDATA, so the other tools must still resolve without
  // it.
  env.unset("LOCALAPPDATA");
  EXPECT_NO_THROW(config_path_for("codex"));
  try {
    config_path_for("claude-desktop");
    ADD_FAILURE();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(std::string(e.what()), NO_LOCAL_USER_FOLDER_TEXT);
  }
  // Tool names are compared exactly, so a capital letter or an underscore in place of the hyphen
  // is unsupported.
  for (const char* tool : {"Codex", "", "claude_code"}) {
    try {
      config_path_for(tool);
      ADD_FAILURE() << tool;
    } catch (const ZephraEngineError& e) {
      EXPECT_EQ(std::string(e.what()), UNSUPPORTED_TOOL_TEXT);
    }
  }
}

}  // namespace
}  // namespace zephra
