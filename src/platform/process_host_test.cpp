/*
 * Exercises the POSIX process functions on real processes. The fixture starts a shell script with
 * two sleeping children through start_program, waits until it has reported itself and both
 * children are listed, and cleans up whatever a test leaves running. Tests call start() first, as
 * it sets pid_, and compare process-table snapshots taken before and after a stop request.
 */
#include "platform/process_host.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "testing/test_env.h"

namespace zephra::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<ProcessEntry> find_process(long long pid) {
  for (ProcessEntry& e : list_user_processes())
    if (e.pid == pid) return e;
  return std::nullopt;
}

// Direct children only, as a fresh snapshot; a child whose parent has ended is no longer found
// here.
std::vector<ProcessEntry> children_of(long long pid) {
  std::vector<ProcessEntry> out;
  for (ProcessEntry& e : list_user_processes())
    if (e.parent == pid) out.push_back(e);
  return out;
}

// Starts a script that records its pid, folder and argument count, then
// runs two background sleeps. Returns the script's pid.
class ProcessHostScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Orphans of the script come to us, so TearDown can collect them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    folder_ = user_.root() / "app folder";
    fs::create_directories(folder_);
    script_ = folder_ / "run.sh";
    // The script writes its line to a temporary name and renames it, so the info file is complete
    // as soon as it exists. The final wait keeps the script alive as the parent of both sleeps.
    testing::write_bytes(script_, "#!/bin/sh\necho \"$$ $# $(pwd)\" > '" + (user_.root() / "info").string() +
                                      ".tmp'\nmv '" + (user_.root() / "info").string() + ".tmp' '" +
                                      (user_.root() / "info").string() +
                                      "'\nsleep 30 &\nsleep 30 &\nwait\n");
    fs::permissions(script_, fs::perms::owner_all);
  }
  void TearDown() override {
    if (pid_ <= 0) return;
    // The children are looked up before the script is killed, while they still name it as their
    // parent.
    for (const ProcessEntry& child : children_of(pid_)) ::kill(static_cast<pid_t>(child.pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    for (const ProcessEntry& orphan : orphans_) ::kill(static_cast<pid_t>(orphan.pid), SIGKILL);
    std::this_thread::sleep_for(50ms);
    // Reaps whatever has ended by now, including adopted orphans, without blocking on children
    // still running.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  std::string start() {
    start_program(script_);
    const fs::path info = user_.root() / "info";
    // Waits at most 200 times 10 ms, about two seconds, for the script to report.
    for (int i = 0; i < 200 && !fs::exists(info); ++i) std::this_thread::sleep_for(10ms);
    const std::string text = testing::read_bytes(info);
    // stoll stops at the first space, so "123 0 /folder" gives 123.
    pid_ = std::stoll(text);
    for (int i = 0; i < 200 && children_of(pid_).size() < 2; ++i) std::this_thread::sleep_for(10ms);
    return text;
  }
  bool gone(long long pid) {
    for (int i = 0; i < 200; ++i) {
      // The process list leaves out zombies, so a killed process counts as gone even before it is
      // reaped.
      if (!find_process(pid)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  testing::TempUser user_;
  fs::path folder_, script_;
  long long pid_ = 0;
  std::vector<ProcessEntry> orphans_;
};

TEST_F(ProcessHostScript, StartsWithoutArgumentsInItsOwnFolderAndIsListed) {
  const std::string info = start();
  // The 0 is the script's argument count, and the folder shows that the child was moved to where
  // its script lies.
  EXPECT_EQ(info, std::to_string(pid_) + " 0 " + folder_.string() + "\n");
  std::optional<ProcessEntry> entry = find_process(pid_);
  ASSERT_TRUE(entry.has_value());
  // A script runs as its interpreter.
  EXPECT_EQ(entry->executable, fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe").string());
  ASSERT_TRUE(entry->command_line.has_value());
  EXPECT_NE(entry->command_line->find(script_.string()), std::string::npos);
  EXPECT_FALSE(entry->started.empty());
  EXPECT_EQ(children_of(pid_).size(), 2u);
}

TEST_F(ProcessHostScript, PoliteTreeStopReachesEveryDescendant) {
  start();
  // Taken before the stop, because the link to the parent is lost once the script ends.
  const std::vector<ProcessEntry> children = children_of(pid_);
  ASSERT_EQ(children.size(), 2u);
  end_tree_politely(pid_);
  EXPECT_TRUE(gone(pid_));
  for (const ProcessEntry& child : children) EXPECT_TRUE(gone(child.pid));
}

TEST_F(ProcessHostScript, ForceEndsOneProcessAndOnlyWhileItIsTheSameProcess) {
  start();
  const ProcessEntry self = *find_process(pid_);
  // Kept for TearDown: after the script alone is killed, children_of(pid_) no longer finds its
  // sleeps.
  orphans_ = children_of(pid_);
  end_one_forcibly(pid_, "not-its-start-time");
  // Gives a wrongly sent signal time to take effect before the process is looked up again.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(find_process(pid_).has_value()) << "another creation time: left alone";
  end_one_forcibly(pid_, self.started);
  EXPECT_TRUE(gone(pid_));
  for (const ProcessEntry& child : orphans_) EXPECT_TRUE(find_process(child.pid).has_value()) << "tree untouched";
}

TEST(ProcessHost, ListsThisProcess) {
  std::optional<ProcessEntry> self = find_process(::getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->executable, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self->parent, ::getppid());
}

TEST(ProcessHost, ShellAppsFolderIsWindowsOnly) {
  EXPECT_THROW(open_shell_app("Claude_x!Claude"), std::system_error);
}

TEST(ProcessHost, StartFailureIsAnOperatingSystemError) {
  // The failure comes back from posix_spawn itself, before the thread that waits for the child is
  // created.
  EXPECT_THROW(start_program("/nonexistent/zephra/Claude.exe"), std::system_error);
}

}  // namespace
}  // namespace zephra::platform
#endif
