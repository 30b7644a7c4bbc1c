// Connecting Codex over real configuration files: only our keys (and a
// retired profile) may change; every other line, comment and value stays. The
// written text is also read by toml++ on its own, as Codex would.
#undef NDEBUG

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The same toml++ configuration as the TOML library's own check, so both
// translation units agree on every inline function of the header.
namespace zephra::toml::detail {
[[noreturn]] void tomlplusplus_assertion_failed(const char* expression);
}  // namespace zephra::toml::detail
#define TOML_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::zephra::toml::detail::tomlplusplus_assertion_failed(#expr))
#define TOML_EXCEPTIONS 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/impl/preprocessor.h>
#undef TOML_UNREACHABLE
#define TOML_UNREACHABLE ::zephra::toml::detail::tomlplusplus_assertion_failed("unreachable")
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <vector>

#include "core/errors.h"
#include "memory/store.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"
#include "toml/plain.h"
#include "tools/codex_config.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempUser;
using testing::write_bytes;

const std::string kKey = "zp_live_RealConfigsKey_7";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct LineChange {
  bool inserted;
  std::string line;
  std::string section;  // the "[header]" the line sits under; "" for the root
};

// The line changes from `before` to `after`, by longest common subsequence.
std::vector<LineChange> diff_lines(const std::string& before, const std::string& after) {
  const auto a = lines_of(before), b = lines_of(after);
  std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  auto header = [](const std::string& line, std::string& section) {
    if (line.starts_with("[")) section = line;
  };
  std::vector<LineChange> out;
  std::string sa, sb;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      header(a[i], sa), header(b[j], sb), ++i, ++j;
    } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
      header(b[j], sb);
      out.push_back({true, b[j], sb}), ++j;
    } else {
      header(a[i], sa);
      out.push_back({false, a[i], sa}), ++i;
    }
  }
  return out;
}

bool is_our_root_key(const std::string& line, bool with_profile) {
  static const std::regex ours(R"(^(model|model_provider|model_catalog_json)\s*=.*)");
  static const std::regex profile(R"(^profile\s*=.*)");
  return std::regex_match(line, ours) || (with_profile && std::regex_match(line, profile));
}

// A change we are allowed to make: our root keys, our provider table, the
// retired profile, and blank lines around added or removed tables. When the
// retired profile was selected, its settings are folded in anywhere.
bool allowed(const LineChange& c, bool profile_selected) {
  if (c.line.empty()) return true;
  if (c.inserted && profile_selected) return true;
  if (c.section.empty()) return is_our_root_key(c.line, !c.inserted);
  if (c.section == "[model_providers.zephra]" || c.section == "[model_providers]") return true;
  return !c.inserted && c.section.starts_with("[profiles.zephra");
}

// The configuration's values without the ones we own.
Json without_ours(Json plain) {
  for (const char* key : {"model", "model_provider", "model_catalog_json", "profile"}) plain.erase(key);
  if (plain.contains("model_providers")) {
    plain["model_providers"].erase("zephra");
    if (plain["model_providers"].empty()) plain.erase("model_providers");
  }
  if (plain.contains("profiles")) plain["profiles"].erase("zephra");
  return plain;
}

class CodexRealConfigs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gateway_ = std::make_unique<sim::ScopedSimulatedGateway>(); }
  static void TearDownTestSuite() { gateway_.reset(); }
  static std::unique_ptr<sim::ScopedSimulatedGateway> gateway_;
};
std::unique_ptr<sim::ScopedSimulatedGateway> CodexRealConfigs::gateway_;

TEST_F(CodexRealConfigs, OnlyOurKeysChange) {
  struct Case {
    std::string name, text;
  };
  std::vector<Case> cases;
  for (const fs::path& path : testing::real_config_samples("codex"))
    cases.push_back({path.filename().string(), read_bytes(path)});
  ASSERT_GE(cases.size(), 4u);
  // The profiles example selects a profile of its own, which connecting refuses
  // (below); without that line it connects like the others.
  for (auto& c : cases)
    if (c.name.find("profiles") != std::string::npos)
      c.text = std::regex_replace(c.text, std::regex("\nprofile = \"o3\"\n"), "\n");
  cases.push_back(
      {"zephra profile selected, CR LF and BOM",
       "\xEF\xBB\xBF# mine\r\nmodel = \"o3\" # keep?\r\nprofile = \"zephra\"\r\n\r\n[features]\r\nx = "
       "true\r\n"
       "\r\n[profiles.zephra]\r\nmodel = \"gpt-old\"\r\n\r\n[profiles.zephra.features]\r\ny = 1\r\n"});
  cases.push_back(
      {"provider entry of an older connection",
       "[model_providers.zephra]\nmine = \"kept\"\nauth = \"x\"\nwire_api = \"chat\"\nenv_key = \"K\"\n"
       "gateway_oauth = true\n\n[other]\nz = 1\n"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempUser user;
    const fs::path config = user.codex_home() / "config.toml";
    write_bytes(config, c.text);
    const Json details = configure_codex(kKey, "gpt-6-astra[1m]");
    const std::string after = read_bytes(config);
    // The old text, as read (no BOM, LF line ends), against the new one.
    std::string before = c.text;
    if (before.starts_with("\xEF\xBB\xBF")) before.erase(0, 3);
    before = std::regex_replace(before, std::regex("\r\n"), "\n");
    Json old_plain = toml::parse_to_json(before);
    const bool selected = old_plain.value("profile", "") == "zephra";
    for (const auto& change : diff_lines(before, after))
      EXPECT_TRUE(allowed(change, selected)) << (change.inserted ? "+ " : "- ") << change.line << "   under '"
                                             << change.section << "'\n--- after:\n"
                                             << after;
    EXPECT_EQ(after.find('\r'), std::string::npos);
    EXPECT_FALSE(after.starts_with("\xEF\xBB\xBF"));

    // Every value we do not own is unchanged.
    const Json new_plain = toml::parse_to_json(after);
    if (!selected) EXPECT_EQ(without_ours(new_plain), without_ours(old_plain));

    // toml++ reads what Codex needs: the three root keys and the provider table.
    const ::toml::table read = ::toml::parse(after);
    EXPECT_EQ(read["model"].value<std::string>(), "gpt-6-astra[1m]");
    EXPECT_EQ(read["model_provider"].value<std::string>(), "zephra");
    const std::string catalog = testing::forward_slashes(user.codex_home() / "zephra-models.json");
    EXPECT_EQ(read["model_catalog_json"].value<std::string>(), catalog);
    const ::toml::table* provider = read["model_providers"]["zephra"].as_table();
    ASSERT_NE(provider, nullptr);
    const std::string api = gateway_->sim().primary_root() + "/v1";
    EXPECT_EQ((*provider)["name"].value<std::string>(), "Zephra Ondara Gateway");
    EXPECT_EQ((*provider)["base_url"].value<std::string>(), api);
    EXPECT_EQ((*provider)["experimental_bearer_token"].value<std::string>(), kKey);
    EXPECT_EQ((*provider)["wire_api"].value<std::string>(), "responses");
    EXPECT_EQ((*provider)["requires_openai_auth"].value<bool>(), false);
    EXPECT_EQ((*provider)["model_catalog_url"].value<std::string>(), api + "/models");
    for (const char* dropped : {"auth", "env_key", "gateway_oauth"})
      EXPECT_FALSE(provider->contains(dropped));
    // Our own parser agrees on the order: the user's keys first, then our six.
    std::vector<std::string> keys;
    for (auto it = new_plain["model_providers"]["zephra"].begin();
         it != new_plain["model_providers"]["zephra"].end(); ++it)
      keys.push_back(it.key());
    std::vector<std::string> six = {"name",
                                    "base_url",
                                    "experimental_bearer_token",
                                    "wire_api",
                                    "requires_openai_auth",
                                    "model_catalog_url"};
    if (c.name.starts_with("provider entry")) {
      six.erase(six.begin() + 3);  // wire_api was the user's, in its place
      six.insert(six.begin(), {"mine", "wire_api"});
    }
    EXPECT_EQ(keys, six);
    EXPECT_EQ(details["repaired_legacy_profile"], selected);
    if (selected) {
      EXPECT_FALSE(new_plain.contains("profile"));
      EXPECT_FALSE(new_plain.contains("profiles"));
      EXPECT_EQ(new_plain["features"], parse_json(R"({"x": true, "y": 1})"));
      // The capture is the user's configuration after the profile was folded in.
      EXPECT_EQ(read_state("codex")["original"]["root"]["model"]["value"], "gpt-old");
    }
  }
}

TEST_F(CodexRealConfigs, AnotherSelectedProfileIsRefusedWithNothingWritten) {
  TempUser user;
  const fs::path config = user.codex_home() / "config.toml";
  const std::string text = read_bytes(testing::real_config("codex", "openai-codex.codex-rs-config-md.profiles.toml"));
  write_bytes(config, text);
  try {
    configure_codex(kKey, "gpt-6-astra[1m]");
    FAIL() << "accepted";
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), CODEX_OTHER_PROFILE_TEXT);
  }
  EXPECT_EQ(read_bytes(config), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(user.codex_home()), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(_state_path("codex")));
}

}  // namespace
}  // namespace zephra
