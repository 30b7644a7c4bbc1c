/*
 * Gives every test built on it a separate user, and relies on the order of its members. The user
 * comes first because the app is installed in that user's folders, and the options come last
 * because they carry the app's recording host. Destruction runs in reverse, so the previous
 * options are back before the app's processes are ended and the user goes away. The helper methods
 * let a test look at library files, backups and processes.
 */
#pragma once
// End-to-end fixture: a temporary user, the gateway simulator, and the
// stand-in app installed and controlled through the POSIX host.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "core/gateway_roots.h"
#include "core/json.h"
#include "desktop/desktop_test_support.h"
#include "desktop/gateway_profile.h"
#include "desktop/library.h"
#include "desktop/policy.h"
#include "memory/store.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra::testing {

inline constexpr const char* kKey = "zp_test_desktop01";
inline constexpr const char* kModel = "claude-sonnet-5[1m]";

class DesktopConnect : public ::testing::Test {
 protected:
  // GoogleTest calls this after the members are built, so the skip prevents the test body, not the
  // construction.
  void SetUp() override { ZEPHRA_SKIP_WITHOUT_STANDIN(); }
  TempUser user_;
#ifndef _WIN32  // every test skips there: no simulator is started for nothing
  sim::ScopedSimulatedGateway gateway_;
#endif
  StandinApp app_{user_};
  ScopedDesktopOptions options_{app_.options()};

  std::filesystem::path library() const { return config_library(); }
  std::filesystem::path index_file() const { return meta_path(library()); }
  std::filesystem::path profile_file(const std::string& id) const { return profile_path(library(), id); }
  std::filesystem::path profile_root() const { return user_.local_app_data() / "Claude-3p"; }
  std::filesystem::path account_root() const { return user_.local_app_data() / "Claude"; }

  Json read_json(const std::filesystem::path& file) const { return _read_json_object(file); }
  void write_json(const std::filesystem::path& file, const Json& value) const {
    write_bytes(file, json_text(value));
  }

  std::set<long long> pids() const {
    std::set<long long> out;
    for (const ProcessInfo& p : app_.processes()) out.insert(p.pid);
    return out;
  }

  // Backup files beside `file`.
  size_t backups_of(const std::filesystem::path& file) const {
    size_t count = 0;
    std::error_code ec;
    // A folder that does not exist yet holds no backups; without this check the iterator below
    // would throw.
    if (!std::filesystem::is_directory(file.parent_path(), ec)) return 0;
    const std::string prefix = file.filename().string() + std::string(BACKUP_MARKER);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    return count;
  }

  // Returns the message so that the caller can compare it. If nothing is thrown, the test is
  // marked failed and the result is empty; other exception types pass through.
  std::string expect_engine_error(const std::function<void()>& action) {
    try {
      action();
    } catch (const ZephraEngineError& e) {
      return e.what();
    }
    ADD_FAILURE() << "expected a ZephraEngineError";
    return {};
  }
};

}  // namespace zephra::testing
