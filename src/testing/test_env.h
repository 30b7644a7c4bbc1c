#pragma once
// Every test runs in its own temporary user: HOME, USERPROFILE, LOCALAPPDATA,
// XDG_DATA_HOME, CODEX_HOME and CLAUDE_CONFIG_DIR point into a fresh folder,
// and the old values come back when the scope ends.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zephra::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
  void remember(const std::string& name);
};

class TempUser {
 public:
  TempUser();
  ~TempUser();
  TempUser(const TempUser&) = delete;
  TempUser& operator=(const TempUser&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path local_app_data() const { return root_ / "local"; }
  std::filesystem::path codex_home() const { return root_ / "home" / ".codex"; }
  std::filesystem::path claude_home() const { return root_ / "home" / ".claude"; }
  ScopedEnv& env() { return env_; }

 private:
  std::filesystem::path root_;
  ScopedEnv env_;
};

// A new empty folder under the system's temporary folder.
std::filesystem::path make_temp_dir(const std::string& prefix = "zephra-test-");

// Where the source tree and the shared fixtures are.
std::filesystem::path source_dir();
std::filesystem::path shared_dir();

// A conformance suite of the shared folder (ZEPHRA_SHARED_DIR, else ../shared
// beside the source tree), e.g. "toml-test"; nullopt when this checkout has
// none of it, as on a fresh clone.
std::optional<std::filesystem::path> shared_suite(std::string_view name);
// The one line a test gives when it skips for want of suite `name`.
std::string missing_suite_reason(std::string_view name);

// Real configuration files kept in the repository as fixtures
// (src/testing/fixtures/real-configs/<tool>/<name>; sources and licences in
// SOURCES.md there).
std::filesystem::path real_config(std::string_view tool, std::string_view name);
// Every real configuration sample of `tool` ("codex", "claude-code",
// "codex/invalid"): the repository's fixtures, plus the further samples of
// the shared folder when it is present. Sorted by file name.
std::vector<std::filesystem::path> real_config_samples(std::string_view tool);

// The stable code of the failure `fn` throws ("test_timeout", "not_found"...):
// "<none>" when it throws nothing, "<uncoded> " and the text for a failure
// that carries no code.
std::string failure_code(const std::function<void()>& fn);

// `path` in UTF-8 with every "\\" made "/": how the program writes a path that
// must hold no backslash (Codex's catalog reference), on Windows "C:/…".
std::string forward_slashes(const std::filesystem::path& path);

// Writes bytes to a file, creating folders.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

// The member names of a JSON object, in order.
std::vector<std::string> keys_of(const Json& object);
// The backups ("NAME.bak-zephra-…") of `file` in its folder.
std::vector<std::filesystem::path> backups_of(const std::filesystem::path& file);

}  // namespace zephra::testing

// Skips the running test, with a one-line reason naming the suite, when
// shared suite `name` is absent; its folder is then shared_dir() / name.
#define ZEPHRA_SKIP_WITHOUT_SHARED_SUITE(name) \
  if (!::zephra::testing::shared_suite(name)) GTEST_SKIP() << ::zephra::testing::missing_suite_reason(name)
