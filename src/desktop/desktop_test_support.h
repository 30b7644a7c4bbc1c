#pragma once
// Test helpers for Claude Desktop control: a scripted host, a recording
// wrapper around a real host, and the stand-in app installed in a temporary
// user's local application-data folder.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_host.h"
#include "desktop/processes.h"
#include "testing/test_env.h"

namespace zephra::testing {

// Answers with canned query results and records every action.
class ScriptedHost : public DesktopHost {
 public:
  std::function<Json()> processes = [] { return Json(); };
  std::function<Json()> package = [] { return Json(); };
  std::vector<std::string> calls;

  Json query_processes() override {
    calls.push_back("query_processes");
    return processes();
  }
  Json query_package() override {
    calls.push_back("query_package");
    return package();
  }
  void close_tree(long long pid) override { calls.push_back("close_tree " + std::to_string(pid)); }
  void force_end(long long pid, const std::string& created) override {
    calls.push_back("force_end " + std::to_string(pid) + " " + created);
  }
  void open_app(const std::string& id) override { calls.push_back("open_app " + id); }
  void start_executable(const std::string& path) override { calls.push_back("start_executable " + path); }
};

// Passes everything to a real host and records what was asked of it. After
// each forced end it notes which app processes were still alive.
class RecordingHost : public DesktopHost {
 public:
  explicit RecordingHost(std::shared_ptr<DesktopHost> inner) : inner_(std::move(inner)) {}

  struct Action {
    std::string kind;  // "close_tree", "force_end", "open_app", "start_executable"
    long long pid = 0;
    std::chrono::steady_clock::time_point at;
    std::set<long long> alive_after;  // force_end only
  };

  Json query_processes() override {
    ++queries;
    return inner_->query_processes();
  }
  Json query_package() override {
    ++queries;
    return inner_->query_package();
  }
  void close_tree(long long pid) override {
    record("close_tree", pid);
    inner_->close_tree(pid);
  }
  void force_end(long long pid, const std::string& created) override {
    inner_->force_end(pid, created);
    // Give the signal a moment to land before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Action action{"force_end", pid, std::chrono::steady_clock::now(), {}};
    for (const ProcessInfo& p : processes_from_query(inner_->query_processes())) action.alive_after.insert(p.pid);
    std::lock_guard<std::mutex> lock(mutex_);
    actions.push_back(std::move(action));
  }
  void open_app(const std::string& id) override {
    record("open_app", 0);
    inner_->open_app(id);
  }
  void start_executable(const std::string& path) override {
    record("start_executable", 0);
    inner_->start_executable(path);
  }

  int queries = 0;
  std::vector<Action> actions;

  std::vector<Action> of_kind(const std::string& kind) const {
    std::vector<Action> out;
    for (const Action& a : actions)
      if (a.kind == kind) out.push_back(a);
    return out;
  }
  size_t action_count() const { return actions.size(); }

 private:
  void record(const char* kind, long long pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions.push_back({kind, pid, std::chrono::steady_clock::now(), {}});
  }
  std::shared_ptr<DesktopHost> inner_;
  std::mutex mutex_;
};

// Short waits for tests; the defaults are asserted separately.
inline DesktopTimings short_timings() {
  DesktopTimings t;
  t.stop_grace = std::chrono::milliseconds(1500);
  t.stop_poll = std::chrono::milliseconds(100);
  t.mode_wait = std::chrono::milliseconds(6000);
  t.mode_poll = std::chrono::milliseconds(100);
  return t;
}

// Why the tests that start the stand-in app do not run on Windows: it is
// driven through the POSIX process table (list_user_processes, signals),
// which Windows answers through PowerShell and taskkill instead; the
// Windows end-to-end test drives a Windows stand-in that way.
inline constexpr const char* kStandinIsPosixOnly =
    "the stand-in Claude Desktop app is started, listed and stopped through the POSIX process table; "
    "on Windows the PowerShell host does that (Windows end-to-end test)";

// Skips the running test where the stand-in app cannot run.
#ifdef _WIN32
#define ZEPHRA_SKIP_WITHOUT_STANDIN() GTEST_SKIP() << ::zephra::testing::kStandinIsPosixOnly
#else
#define ZEPHRA_SKIP_WITHOUT_STANDIN() static_cast<void>(0)
#endif

// The stand-in app installed for one temporary user. Everything it starts is
// ended by PID when the fixture goes away. On Windows it is never installed
// (ZEPHRA_SKIP_WITHOUT_STANDIN): the object only lets fixtures build.
class StandinApp {
 public:
  explicit StandinApp(TempUser& user, const std::string& version_folder = "app-1.2.3")
      : user_(user),
        executable_(user.local_app_data() / "AnthropicClaude" / version_folder / "Claude.exe"),
        host_(std::make_shared<RecordingHost>(make_process_table_host(user.local_app_data()))) {
#ifndef _WIN32
    // Orphaned stand-in processes come to us instead of the container's
    // first process, so they can be collected when the test ends.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::filesystem::create_directories(executable_.parent_path());
    std::filesystem::copy_file(ZEPHRA_STANDIN_PATH, executable_);
    // Tests never leave it running for long, even if they crash.
    user_.env().set("ZEPHRA_STANDIN_LIFETIME_S", "60");
#endif
  }
  ~StandinApp() {
#ifndef _WIN32
    end_all();
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
#endif
  }
  StandinApp(const StandinApp&) = delete;
  StandinApp& operator=(const StandinApp&) = delete;

  const std::filesystem::path& executable() const { return executable_; }
  std::shared_ptr<RecordingHost> host() const { return host_; }

  DesktopOptions options(DesktopTimings timings = short_timings()) const {
    DesktopOptions options;
    options.allow_without_windows = true;
    options.host = host_;
    options.timings = timings;
    return options;
  }

  std::vector<ProcessInfo> processes() const {
    return processes_from_query(make_process_table_host(user_.local_app_data())->query_processes());
  }

  // Starts the app as a user would and waits until root and both children run.
  std::vector<ProcessInfo> start(size_t expected = 3) {
    make_process_table_host(user_.local_app_data())->start_executable(executable_.string());
    return wait_for_count(expected);
  }

  std::vector<ProcessInfo> wait_for_count(size_t expected, std::chrono::milliseconds limit =
                                                                 std::chrono::milliseconds(5000)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<ProcessInfo> now = processes();
    while (now.size() != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      now = processes();
    }
    return now;
  }

  // Data folders named by the running processes.
  std::set<std::string> folders() const {
    std::set<std::string> out;
    for (const ProcessInfo& p : processes())
      if (p.user_data_dir) out.insert(*p.user_data_dir);
    return out;
  }

  void end_all() const {
    for (int round = 0; round < 50; ++round) {
      std::vector<ProcessInfo> left = processes();
      if (left.empty()) return;
#ifndef _WIN32
      for (const ProcessInfo& p : left) ::kill(static_cast<pid_t>(p.pid), SIGKILL);
#endif
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  TempUser& user_;
  std::filesystem::path executable_;
  std::shared_ptr<RecordingHost> host_;
};

}  // namespace zephra::testing
