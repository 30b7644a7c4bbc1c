// Process control with real processes: the stand-in app installed under a
// temporary user's AnthropicClaude/app-1.2.3 folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/errors.h"
#include "desktop/desktop_test_support.h"
#include "desktop/process_control.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

namespace fs = std::filesystem;
using testing::StandinApp;
using testing::TempUser;

// GoogleTest builds a fresh fixture for each test, so every test gets its own temporary user and
// its own installed app. user_ has to stay declared before app_: members are constructed in
// declaration order and destroyed in reverse, and app_ is built from user_.
class Standin : public ::testing::Test {
 protected:
  void SetUp() override { ZEPHRA_SKIP_WITHOUT_STANDIN(); }
  TempUser user_;
  StandinApp app_{user_};

  fs::path profile_root() const { return user_.local_app_data() / "Claude-3p"; }
  fs::path account_root() const { return user_.local_app_data() / "Claude"; }
  void apply_some_profile() {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    testing::write_bytes(profile_root() / "configLibrary" / "_meta.json",
                         R"({"appliedId": ")" + id + R"(", "entries": [{"id": ")" + id + R"("}]})");
    testing::write_bytes(profile_root() / "configLibrary" / (id + ".json"), "{}");
  }
};

TEST_F(Standin, RunsARootAndTwoChildrenNamingTheAccountFolder) {
  const std::vector<ProcessInfo> running = app_.start();
  ASSERT_EQ(running.size(), 3u);
  const std::vector<ProcessInfo> roots = root_processes(running);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_FALSE(roots[0].user_data_dir.has_value()) << "the root is started without arguments";
  // One child puts the folder in quotes and the other leaves it bare, so a set of one element also
  // shows that both spellings are read as the same path.
  EXPECT_EQ(app_.folders(), std::set<std::string>{account_root().string()});
  // Started in its own folder.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(roots[0].pid) + "/cwd"), app_.executable().parent_path());
  // Detection while it runs: the running root's path.
  WindowsDesktop desktop(app_.options());
  EXPECT_TRUE(desktop.was_running());
  EXPECT_EQ(fs::path(desktop.installation().executable), app_.executable());
}

TEST_F(Standin, PoliteStopEndsTheWholeAppWithoutForce) {
  app_.start();
  WindowsDesktop desktop(app_.options());
  desktop.stop();
  EXPECT_TRUE(app_.processes().empty());
  const auto closes = app_.host()->of_kind("close_tree");
  ASSERT_EQ(closes.size(), 1u) << "one request per root";
  EXPECT_TRUE(app_.host()->of_kind("force_end").empty());
}

TEST_F(Standin, AppClosingWithinTheGracePeriodIsNeverForced) {
  // Set before start() because the processes inherit their environment when they are spawned. Each
  // one lingers 500 ms after SIGTERM, so this test relies on the grace period in app_.options()
  // being longer than that.
  user_.env().set("ZEPHRA_STANDIN_STOP_DELAY_MS", "500");
  app_.start();
  WindowsDesktop desktop(app_.options());
  desktop.stop();
  EXPECT_TRUE(app_.processes().empty());
  EXPECT_TRUE(app_.host()->of_kind("force_end").empty());
}

TEST_F(Standin, RootIgnoringThePoliteStopIsForcedAloneAfterTheGracePeriod) {
  // Only the root ignores SIGTERM here. The children still close on the polite request, which is
  // why exactly one force is expected below.
  user_.env().set("ZEPHRA_STANDIN_IGNORE_TERM", "root");
  const std::vector<ProcessInfo> running = app_.start();
  const long long root = root_processes(running).at(0).pid;
  const DesktopTimings timings = testing::short_timings();
  WindowsDesktop desktop(app_.options(timings));
  desktop.stop();
  EXPECT_TRUE(app_.processes().empty());
  const auto closes = app_.host()->of_kind("close_tree");
  const auto forces = app_.host()->of_kind("force_end");
  ASSERT_EQ(closes.size(), 1u);
  ASSERT_EQ(forces.size(), 1u);
  EXPECT_EQ(forces[0].pid, root);
  // The same timings object went into the options, so this compares against the grace period in
  // effect: the force must come at least stop_grace after the polite request.
  EXPECT_GE(forces[0].at - closes[0].at, timings.stop_grace);
}

TEST_F(Standin, ForcingOneProcessLeavesItsTreeAlone) {
  // Nobody closes politely and the children outlive their root: each is
  // forced on its own, and after the first force the others still run.
  user_.env().set("ZEPHRA_STANDIN_IGNORE_TERM", "all");
  // Without this a child notices within about 25 ms that its parent has changed and exits by
  // itself, so there would not be three processes left to force.
  user_.env().set("ZEPHRA_STANDIN_ORPHANS_STAY", "1");
  const std::vector<ProcessInfo> running = app_.start();
  WindowsDesktop desktop(app_.options());
  desktop.stop();
  EXPECT_TRUE(app_.processes().empty());
  const auto forces = app_.host()->of_kind("force_end");
  ASSERT_EQ(forces.size(), 3u);
  std::set<long long> forced;
  for (const auto& f : forces) forced.insert(f.pid);
  std::set<long long> all;
  for (const ProcessInfo& p : running) all.insert(p.pid);
  EXPECT_EQ(forced, all);
  std::set<long long> others = all;
  others.erase(forces[0].pid);
  // Holds whichever process is forced first. With pids 10, 11 and 12 and 10 forced first, 11 and
  // 12 must both still be alive right after it.
  EXPECT_EQ(forces[0].alive_after, others);
}

TEST_F(Standin, LaunchedAppIsSeenInGatewayModeWhenAProfileIsApplied) {
  apply_some_profile();
  WindowsDesktop desktop(app_.options());
  EXPECT_FALSE(desktop.was_running());
  // Nothing is running yet, so the executable has to be found from the installation rather than
  // from a process.
  EXPECT_EQ(fs::path(desktop.installation().executable), app_.executable());
  desktop.launch();
  // Compared as text, so the order of the keys matters as well as their values.
  EXPECT_EQ(json_compact(desktop.wait_for_gateway_mode(profile_root())),
            R"({"was_running": false, "reopened": true, "gateway_mode": true})");
  EXPECT_EQ(app_.folders(), std::set<std::string>{profile_root().string()});
}

TEST_F(Standin, SlowStartIsWaitedFor) {
  // The root names no folder itself and sleeps this long before spawning the children that do, so
  // for the first second there is nothing to confirm the mode with.
  user_.env().set("ZEPHRA_STANDIN_START_DELAY_MS", "1000");
  WindowsDesktop desktop(app_.options());
  desktop.launch();
  EXPECT_NO_THROW(desktop.wait_for_account_mode(profile_root()));
  EXPECT_EQ(app_.folders(), std::set<std::string>{account_root().string()});
}

TEST_F(Standin, GatewayModeIsNotConfirmedForTheAccountFolder) {
  WindowsDesktop desktop(app_.options());
  desktop.launch();
  // With all three processes up, the failure below comes from the folder they name and not from a
  // slow start.
  app_.wait_for_count(3);
  try {
    desktop.wait_for_gateway_mode(profile_root(), std::chrono::milliseconds(800));
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(GATEWAY_MODE_NOT_SEEN_TEXT));
  }
}

TEST_F(Standin, AppNamingNoFolderNeverConfirmsAccountMode) {
  user_.env().set("ZEPHRA_STANDIN_NO_FOLDER", "1");
  WindowsDesktop desktop(app_.options());
  desktop.launch();
  EXPECT_EQ(app_.wait_for_count(3).size(), 3u);
  const auto start = std::chrono::steady_clock::now();
  try {
    desktop.wait_for_account_mode(profile_root(), std::chrono::milliseconds(800));
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(ACCOUNT_MODE_NOT_SEEN_TEXT));
  }
  // The error may come only once the whole 800 ms are used up; giving up at the first look would
  // fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

TEST_F(Standin, OtherUsersSandboxesAreInvisible) {
  // A second temporary install (another test, the demo) is outside this
  // user's folder: never listed, never stopped.
  app_.start();
  TempUser other;
  StandinApp other_app(other);
  other_app.start();
  {
    testing::ScopedEnv env;
    env.set("LOCALAPPDATA", user_.local_app_data().string());
    WindowsDesktop desktop(app_.options());
    desktop.stop();
  }
  EXPECT_TRUE(app_.processes().empty());
  EXPECT_EQ(other_app.processes().size(), 3u);
}

}  // namespace
}  // namespace zephra
