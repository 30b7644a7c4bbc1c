/*
 * Checks remove_legacy_codex_profile on parsed documents in memory, without files or gateway. One
 * table of cases compares the values left after the old profile is retired, a second checks that
 * each refusal leaves the document as it was, and the last test compares the rendered text to show
 * that comments and layout around the removed table survive.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "toml/document.h"
#include "toml/plain.h"
#include "tools/codex_config.h"

namespace zephra {
namespace {

// `changed` is the expected return value, not a promise that the text stays the same: an empty
// [profiles] table is removed although the result is false.
struct Case {
  const char* name;
  const char* before;
  bool changed;
  const char* plain_after;  // the document's values afterwards, as JSON
};

TEST(LegacyProfile, RetiresTheOldGatewayProfile) {
  // In the first case the root's features {a = 1} meets the profile's {b = 2, a = 3} and becomes
  // {a = 3, b = 2}, while tools has no counterpart and is copied whole. The profile's own
  // `profile` and `profiles` must be skipped, or the merge would overwrite the very keys being
  // retired.
  const Case cases[] = {
      {"selected: merged into the root, sub-tables key by key",
       R"(profile = "zephra"
model = "old"
approval_policy = "on-request"

[features]
a = 1

[profiles.zephra]
model = "gpt-x"
approval_policy = "never"
profile = "ignored"
profiles = "ignored"
list = [1, 2]

[profiles.zephra.features]
b = 2
a = 3

[profiles.zephra.tools]
web = true

[profiles.work]
model = "w"
)",
       true,
       R"({"model": "gpt-x", "approval_policy": "never", "list": [1, 2], "features": {"a": 3, "b": 2},
           "profiles": {"work": {"model": "w"}}, "tools": {"web": true}})"},
      {"selected, only profile: profiles removed", "profile = \"zephra\"\n[profiles.zephra]\nmodel = \"m\"\n",
       true, R"({"model": "m"})"},
      {"selected without a profile table", "profile = \"zephra\"\nmodel = \"m\"\n", true,
       R"({"model": "m"})"},
      {"not selected: removed without merging",
       "model = \"mine\"\n[profiles.zephra]\nmodel = \"m\"\n[profiles.other]\nx = 1\n", true,
       R"({"model": "mine", "profiles": {"other": {"x": 1}}})"},
      {"dotted form", "model = \"mine\"\nprofiles.zephra.model = \"m\"\nprofiles.zephra.x = 1\n", true,
       R"({"model": "mine"})"},
      {"inline form", "profiles = { zephra = { model = \"m\" }, work = { model = \"w\" } }\n", true,
       R"({"profiles": {"work": {"model": "w"}}})"},
      {"empty profiles table removed, nothing retired", "model = \"mine\"\n[profiles]\n", false,
       R"({"model": "mine"})"},
      {"no profiles at all", "model = \"mine\"\n", false, R"({"model": "mine"})"},
      {"other profiles only", "[profiles.work]\nmodel = \"w\"\n", false,
       R"({"profiles": {"work": {"model": "w"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = toml::Document::parse(c.before);
    EXPECT_EQ(remove_legacy_codex_profile(document.root()), c.changed);
    // The values are read from the rendered text, not from the table in memory, so a removal that
    // left broken TOML behind would fail here.
    const std::string text = document.render();
    const Json after = toml::parse_to_json(text);
    EXPECT_EQ(after, parse_json(c.plain_after)) << text;
  }
}

TEST(LegacyProfile, RefusalsChangeNothing) {
  struct Refusal {
    const char* before;
    std::string_view error;
  };
  // Rows with two faults fix the order of the checks: the selector is judged before `profiles`,
  // and `profiles` before its "zephra" entry. The name is matched exactly, so "Zephra" counts as
  // another profile, and so does a selector that is not a string.
  const Refusal cases[] = {
      {"profile = \"work\"\n", CODEX_OTHER_PROFILE_TEXT},
      {"profile = \"work\"\n[profiles.zephra]\nmodel = \"m\"\n", CODEX_OTHER_PROFILE_TEXT},
      {"profile = \"Zephra\"\n", CODEX_OTHER_PROFILE_TEXT},
      {"profile = 1\n", CODEX_OTHER_PROFILE_TEXT},
      {"profile = \"work\"\nprofiles = \"x\"\n", CODEX_OTHER_PROFILE_TEXT},
      {"profiles = \"x\"\n", CODEX_PROFILES_INVALID_TEXT},
      {"profile = \"zephra\"\n[[profiles]]\nx = 1\n", CODEX_PROFILES_INVALID_TEXT},
      {"profile = \"zephra\"\n[profiles]\nzephra = \"x\"\n", CODEX_LEGACY_PROFILE_INVALID_TEXT},
  };
  for (const auto& c : cases) {
    auto document = toml::Document::parse(c.before);
    try {
      remove_legacy_codex_profile(document.root());
      ADD_FAILURE() << "accepted: " << c.before;
    } catch (const ZephraEngineError& e) {
      EXPECT_EQ(e.what(), c.error) << c.before;
    }
    // Rendering an unedited document gives back its source, so any change made before the throw
    // would show.
    EXPECT_EQ(document.render(), c.before);
  }
}

// No profile is selected, so the table is dropped without a merge. One of the two blank lines goes
// with it, while "# work profile" belongs to the next table and must stay.
TEST(LegacyProfile, KeepsTheLayoutOfEverythingElse) {
  const std::string before = R"(# my settings
model = "mine"  # the one I like

[profiles.zephra]
model = "m"

# work profile
[profiles.work]
model = "w"   # fast
)";
  auto document = toml::Document::parse(before);
  EXPECT_TRUE(remove_legacy_codex_profile(document.root()));
  EXPECT_EQ(document.render(), R"(# my settings
model = "mine"  # the one I like

# work profile
[profiles.work]
model = "w"   # fast
)");
}

}  // namespace
}  // namespace zephra
