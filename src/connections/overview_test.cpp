#include "connections/overview.h"

#include <gtest/gtest.h>

#include "desktop/desktop_host.h"
#include "desktop/process_control.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

// The page and the CLI learn from the status, before anything is validated,
// that Claude Desktop cannot be connected on this system.
TEST(Overview, SaysWhenAToolCannotBeConnectedHere) {
  testing::TempUser user;
  const Json desktop = connection_overview("claude-desktop");
#ifdef _WIN32
  EXPECT_EQ(desktop["available"], true);
#else
  EXPECT_EQ(desktop["available"], false);
  EXPECT_EQ(desktop["unavailable_reason"], WINDOWS_ONLY_TEXT);
  DesktopOptions standin;
  standin.allow_without_windows = true;
  ScopedDesktopOptions scope(standin);
  EXPECT_EQ(connection_overview("claude-desktop")["available"], true);
  EXPECT_FALSE(connection_overview("claude-desktop").contains("unavailable_reason"));
#endif
  const Json codex = connection_overview("codex");
  EXPECT_EQ(codex["available"], true);
  // The five members of the status come first, unchanged.
  const std::vector<std::string> first = {"tool",           "mode",      "model",    "has_saved_connection",
                                          "needs_repair",   "available", "provider", "previous_provider",
                                          "replace_warning"};
  std::vector<std::string> names;
  for (const auto& item : codex.items()) names.push_back(item.key());
  EXPECT_EQ(names, first);
  EXPECT_EQ(codex["provider"], "openai");
}

}  // namespace
}  // namespace zephra
