// Process control against a scripted host: detection order, the Windows-only
// refusal, and the rules of stop and the mode waits that need no real app.
#include "desktop/process_control.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "desktop/desktop_test_support.h"
#include "desktop/run.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedHost;
using testing::TempUser;

// Both paths satisfy is_desktop_executable, this one through "\WindowsApps\Claude_" and the next
// through "\AnthropicClaude\", so they are not filtered out before a test reaches its point.
const char* const kPackaged = R"(C:\Program Files\WindowsApps\Claude_1.0.0.0_x64__pzs8sxrjxfjjc\app\Claude.exe)";
const char* const kRunning = R"(C:\Users\ana\AppData\Local\AnthropicClaude\app-2.0.0\Claude.exe)";

// The creation time is derived from the id, so 80 gets "c80" and a test can tell from the call log
// which process was meant. A null folder models a command line that names none.
Json process(long long pid, long long parent, const char* path = kRunning, Json folder = nullptr) {
  return {{"pid", pid}, {"parent", parent}, {"path", path}, {"created", "c" + std::to_string(pid)},
          {"user_data_dir", folder}};
}

// The test and the desktop share one host, so a test can replace the scripted answers or read the
// call log after the desktop was built. options() returns a fresh copy that can be adjusted for
// one test.
struct Scripted {
  std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
  DesktopOptions options() const {
    DesktopOptions o;
    o.allow_without_windows = true;
    o.host = host;
    o.timings = testing::short_timings();
    return o;
  }
};

void touch(const fs::path& file) { testing::write_bytes(file, "MZ"); }

TEST(Detection, PackageWinsOverRunningAppAndInstallFolders) {
  TempUser user;
  touch(user.local_app_data() / "Programs" / "Claude" / "Claude.exe");
  Scripted s;
  s.host->package = [] { return Json{{"path", kPackaged}, {"aumid", "Claude_pzs8sxrjxfjjc!Claude"}}; };
  // A bare object rather than an array, the shape for a single process; its path differs from the
  // package's, which shows which source won.
  s.host->processes = [] { return process(40, 4); };
  WindowsDesktop desktop(s.options());
  EXPECT_EQ(desktop.installation().executable, kPackaged);
  EXPECT_EQ(desktop.installation().app_user_model_id, std::optional<std::string>("Claude_pzs8sxrjxfjjc!Claude"));
  EXPECT_TRUE(desktop.was_running());
  // The packaged app starts through the shell by its id.
  desktop.launch();
  EXPECT_EQ(s.host->calls.back(), "open_app Claude_pzs8sxrjxfjjc!Claude");
}

TEST(Detection, PackageWhosePathIsNotTheAppIsSkipped) {
  TempUser user;
  // Four unusable answers: a path under node_modules, no path, an array instead of an object, and
  // plain text. Each must lead on to the running processes, where 50 is the root because 51 names
  // it as parent.
  for (Json package : {Json{{"path", "C:\\npm\\node_modules\\claude-code\\Claude.exe"}, {"aumid", "x!Claude"}},
                       Json{{"aumid", "x!Claude"}}, Json::array({Json{{"path", kPackaged}}}), Json("text")}) {
    Scripted s;
    s.host->package = [package] { return package; };
    s.host->processes = [] { return Json::array({process(51, 50), process(50, 4)}); };
    WindowsDesktop desktop(s.options());
    EXPECT_EQ(desktop.installation().executable, kRunning) << package.dump();
    // The id "x!Claude" of a refused package must not be kept, or launch() would open by it.
    EXPECT_FALSE(desktop.installation().app_user_model_id.has_value());
  }
}

TEST(Detection, PackageWithoutIdStartsTheExecutable) {
  TempUser user;
  Scripted s;
  // A null id leaves the optional empty while the path is still accepted, which sends launch()
  // down its executable branch.
  s.host->package = [] { return Json{{"path", kPackaged}, {"aumid", nullptr}}; };
  WindowsDesktop desktop(s.options());
  EXPECT_FALSE(desktop.installation().app_user_model_id.has_value());
  desktop.launch();
  EXPECT_EQ(s.host->calls.back(), std::string("start_executable ") + kPackaged);
}

TEST(Detection, RunningRootNextThenFirstProcess) {
  TempUser user;
  // Present so that the test would see this path if install folders were tried before running
  // processes.
  touch(user.local_app_data() / "Programs" / "Claude" / "Claude.exe");
  const char* const other = R"(C:\Users\ana\AppData\Local\AnthropicClaude\app-1.0.0\Claude.exe)";
  Scripted s;
  // The child is listed first; the root (parent outside the list) wins.
  s.host->processes = [other] { return Json::array({process(61, 60, other), process(60, 4)}); };
  EXPECT_EQ(WindowsDesktop(s.options()).installation().executable, kRunning);

  Scripted loop;
  // 71 and 72 name each other as parent, so root_processes returns nothing and the first listed
  // process supplies the path.
  loop.host->processes = [other] { return Json::array({process(71, 72, other), process(72, 71)}); };
  EXPECT_EQ(WindowsDesktop(loop.options()).installation().executable, other);
}

TEST(Detection, InstallFoldersInTheirOrder) {
  TempUser user;
  const fs::path local = user.local_app_data();
  const fs::path programs = local / "Programs" / "Claude" / "Claude.exe";
  const fs::path squirrel = local / "AnthropicClaude" / "Claude.exe";
  const fs::path v_0_9_5 = local / "AnthropicClaude" / "app-0.9.5" / "Claude.exe";
  const fs::path v_0_10_1 = local / "AnthropicClaude" / "app-0.10.1" / "Claude.exe";
  const fs::path upper = local / "AnthropicClaude" / "APP-0.8.0" / "CLAUDE.EXE";
  // Created in a different order from the expected one, so the result has to come from sorting.
  for (const fs::path& p : {v_0_10_1, upper, v_0_9_5, squirrel, programs}) touch(p);
  fs::create_directories(local / "AnthropicClaude" / "app-9.9.9" / "Claude.exe");  // a folder, not a file
  fs::create_directories(local / "AnthropicClaude" / "other-5.0");

  // Version folders sort as lower-cased text, descending: 0.9.5 and even
  // 0.8.0 before 0.10.1. "app-9.9.9" holds a folder named Claude.exe, which
  // is a candidate but never the installation.
  EXPECT_EQ(install_candidates(local),
            (std::vector<fs::path>{programs, squirrel, local / "AnthropicClaude" / "app-9.9.9" / "Claude.exe",
                                   v_0_9_5, upper, v_0_10_1}));

  Scripted s;
  // Detection runs in the constructor, so a new desktop is built on each call. Removing the
  // current winner then uncovers the next candidate, until only the folder named Claude.exe is
  // left and detection fails.
  auto detected = [&] { return WindowsDesktop(s.options()).installation().executable; };
  EXPECT_EQ(detected(), programs.string());
  fs::remove(programs);
  EXPECT_EQ(detected(), squirrel.string());
  fs::remove(squirrel);
  EXPECT_EQ(detected(), v_0_9_5.string());
  fs::remove(v_0_9_5);
  EXPECT_EQ(detected(), upper.string());
  fs::remove(upper);
  EXPECT_EQ(detected(), v_0_10_1.string());
  fs::remove(v_0_10_1);
  try {
    detected();
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(DESKTOP_NOT_FOUND_TEXT));
  }
}

TEST(Detection, WithoutLocalAppDataTheHomeFolderIsUsed) {
  TempUser user;
  user.env().unset("LOCALAPPDATA");
  const fs::path exe = user.home() / "AppData" / "Local" / "AnthropicClaude" / "Claude.exe";
  touch(exe);
  Scripted s;
  EXPECT_EQ(WindowsDesktop(s.options()).installation().executable, exe.string());
}

TEST(Detection, AFailedQueryIsNeverSkipped) {
  TempUser user;
  // A valid install that detection would find if it swallowed the failed package query; the error
  // must come out of the constructor instead.
  touch(user.local_app_data() / "AnthropicClaude" / "Claude.exe");
  Scripted s;
  s.host->package = []() -> Json { throw ZephraEngineError(std::string(POWERSHELL_REFUSED_TEXT)); };
  try {
    WindowsDesktop desktop(s.options());
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(POWERSHELL_REFUSED_TEXT));
  }
}

TEST(WindowsOnly, RefusedOffWindowsUnlessExplicitlyAllowed) {
#ifdef _WIN32
  GTEST_SKIP() << "runs on Windows";
#else
  TempUser user;
  Scripted s;
  DesktopOptions options = s.options();
  options.allow_without_windows = false;
  try {
    WindowsDesktop desktop(options);
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(WINDOWS_ONLY_TEXT));
  }
  // Holds because the check runs while host_ is being initialised, ahead of the first query in the
  // constructor body.
  EXPECT_TRUE(s.host->calls.empty()) << "nothing is queried before the refusal";
  // The default options are the production ones.
  EXPECT_THROW(WindowsDesktop{}, ZephraEngineError);
#endif
}

// The scripted tests use short_timings(), so a changed default would not show up in them.
TEST(Timings, DefaultsAreTheProductionWaits) {
  const DesktopTimings t;
  EXPECT_EQ(t.stop_grace, std::chrono::milliseconds(8000));
  EXPECT_EQ(t.stop_poll, std::chrono::milliseconds(400));
  EXPECT_EQ(t.mode_wait, std::chrono::milliseconds(35000));
  EXPECT_EQ(t.mode_poll, std::chrono::milliseconds(500));
  const DesktopOptions o;
  EXPECT_FALSE(o.allow_without_windows);
  EXPECT_EQ(o.host, nullptr);
}

TEST(Stop, NothingRunningRunsNothing) {
  TempUser user;
  touch(user.local_app_data() / "AnthropicClaude" / "Claude.exe");
  Scripted s;
  WindowsDesktop desktop(s.options());
  // The constructor has already logged its own queries. After the reset, a single query shows that
  // stop() returns at the first empty list.
  s.host->calls.clear();
  desktop.stop();
  EXPECT_EQ(s.host->calls, std::vector<std::string>{"query_processes"});
}

TEST(Stop, ForcePassSkipsAProcessWhoseIdWasReused) {
  TempUser user;
  Scripted s;
  // Root 80 and child 81 never close. Once 80 has been forced, id 81 belongs
  // to a newer process (another creation time), which must be left alone.
  s.host->processes = [&]() -> Json {
    // The log doubles as state: as soon as force_end 80 is recorded, the next query reports the
    // changed process list.
    for (const std::string& c : s.host->calls) {
      if (c.starts_with("force_end 80")) {
        Json reused = process(81, 4);
        // The helper would give "c81"; a different time makes the comparison in stop() fail for
        // the same id.
        reused["created"] = "later";
        return reused;
      }
    }
    return Json::array({process(80, 4), process(81, 80)});
  };
  DesktopOptions options = s.options();
  options.timings.stop_grace = std::chrono::milliseconds(300);
  WindowsDesktop desktop(options);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(desktop.stop(), ZephraEngineError);  // the newer process is still there
  // The processes do not go away by themselves, so the full grace period must pass before force is
  // used.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Queries are left out because their number depends on timing. One close_tree is expected, as 81
  // belongs to the tree of 80.
  std::vector<std::string> actions;
  for (const std::string& c : s.host->calls)
    if (!c.starts_with("query")) actions.push_back(c);
  EXPECT_EQ(actions, (std::vector<std::string>{"close_tree 80", "force_end 80 c80"}));
}

TEST(Stop, SurvivorsAfterTheForcePassGiveTheNotStoppedText) {
  TempUser user;
  Scripted s;
  // The scripted list ignores force_end, so the last query in stop() still finds 90.
  s.host->processes = [] { return process(90, 4); };
  DesktopOptions options = s.options();
  options.timings.stop_grace = std::chrono::milliseconds(200);
  WindowsDesktop desktop(options);
  try {
    desktop.stop();
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(DESKTOP_NOT_STOPPED_TEXT));
  }
  // Never started again by stop itself.
  for (const std::string& c : s.host->calls) EXPECT_FALSE(c.starts_with("start") || c.starts_with("open")) << c;
}

TEST(ModeWait, GatewayAcceptsTrailingSeparatorAndDotSegments) {
  TempUser user;
  const fs::path root = user.local_app_data() / "Claude-3p";
  Scripted s;
  s.host->processes = [&] {
    // Process 100 names no folder and is passed over; 101 matches once the trailing separator is
    // dropped.
    return Json::array({process(100, 4, kRunning, nullptr),
                        process(101, 100, kRunning, (root.string() + "/"))});
  };
  WindowsDesktop desktop(s.options());
  EXPECT_EQ(json_compact(desktop.wait_for_gateway_mode(root)),
            R"({"was_running": true, "reopened": true, "gateway_mode": true})");
  s.host->processes = [&] {
    // The ".." is resolved on the text alone, so the folder x need not exist.
    return process(102, 4, kRunning, (user.local_app_data() / "x" / ".." / "Claude-3p").string());
  };
  EXPECT_NO_THROW(desktop.wait_for_gateway_mode(user.local_app_data() / "." / "Claude-3p"));
}

TEST(ModeWait, AccountNeedsAFolderOtherThanTheProfileRoot) {
  TempUser user;
  const fs::path root = user.local_app_data() / "Claude-3p";
  // Nothing runs when the desktop is built, so without this file the constructor would throw.
  touch(user.local_app_data() / "AnthropicClaude" / "Claude.exe");
  Scripted s;
  WindowsDesktop desktop(s.options());  // not running at creation
  s.host->processes = [&] {
    // 110 tells nothing and 111 still shows the profile root; 112 names another folder and
    // confirms account mode. was_running stays false, as it was fixed at creation.
    return Json::array({process(110, 4, kRunning, nullptr), process(111, 110, kRunning, root.string()),
                        process(112, 110, kRunning, (user.local_app_data() / "Claude").string())});
  };
  EXPECT_EQ(json_compact(desktop.wait_for_account_mode(root)),
            R"({"was_running": false, "reopened": true, "account_mode": true, "gateway_mode": false})");
}

TEST(ModeWait, ProcessesNamingNoFolderNeverConfirmAndTheWaitEnds) {
  TempUser user;
  const fs::path root = user.local_app_data() / "Claude-3p";
  Scripted s;
  s.host->processes = [&] { return Json::array({process(120, 4), process(121, 120)}); };
  WindowsDesktop desktop(s.options());
  const auto start = std::chrono::steady_clock::now();
  try {
    // The argument replaces mode_wait. A null folder must not count as "another folder", or this
    // wait would succeed at once.
    desktop.wait_for_account_mode(root, std::chrono::milliseconds(400));
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(ACCOUNT_MODE_NOT_SEEN_TEXT));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  try {
    desktop.wait_for_gateway_mode(root, std::chrono::milliseconds(200));
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(GATEWAY_MODE_NOT_SEEN_TEXT));
  }
}

}  // namespace
}  // namespace zephra
