// The child-process seam on Win32 (CreateProcessW, pipes, a job object for
// the time limit), driven with the helper child program.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/process_host.h"
#include "testing/test_env.h"
#include "wine_host.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ChildTimeoutError;
using platform::run_captured;

// Runs a helper executable through run_captured and start_program and checks what it reports. The
// first argument selects what the helper does, such as exit, out, flood or spawn. Results come
// back as exit status and captured output, or through a record file whose path is handed over in
// an environment variable. That variable must be set before the child starts. Where the child may
// still be writing, the tests poll the file instead of reading it once.
std::string child() { return platform::path_to_utf8(wintest::child_program()); }

// Returns only lines ended by a newline, so a line the child is still writing is not taken for a
// whole one. A missing file gives no lines, which lets the poll below start before the child has
// created it.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(file, ec)) return out;
  std::string text = testing::read_bytes(file), line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return out;
}

// Polls (bounded) until the file holds at least `count` lines.
std::vector<std::string> wait_for_lines(const fs::path& file, size_t count) {
  // 200 rounds of 100 ms make about 20 seconds. After that the last state is returned even if it
  // is too short, so callers must check the size themselves.
  for (int i = 0; i < 200; ++i) {
    auto lines = lines_of(file);
    if (lines.size() >= count) return lines;
    std::this_thread::sleep_for(100ms);
  }
  return lines_of(file);
}

bool process_ended(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return true;  // gone already
  // Waits up to 10 seconds, as a process that was told to end may take a moment to go.
  const bool ended = WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a negative char shifted right would give an index outside the
  // digits. Byte 0xE9 becomes "e9".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(RunCapturedTest, HandsBackTheExitStatus) {
  for (int status : {0, 1, 7, 255}) {
    EXPECT_EQ(run_captured({child(), "exit", std::to_string(status)}, 30s).exit_status, status);
  }
}

TEST(RunCapturedTest, CapturesBothOutputsAsRawBytes) {
  // Invalid UTF-8, a NUL, CR LF and a byte-order mark arrive untouched: the
  // UTF-8 decoding with replacement happens above the seam.
  const std::string out = std::string("\xEF\xBB\xBF{\"a\":\"\xFF\xC3(\"}\r\n\0end", 19);
  const std::string err = "erro: \xE9\r\n";
  // The bytes travel as hex digits because a command line cannot carry a NUL and would not keep
  // invalid UTF-8 intact.
  const platform::ChildOutput result = run_captured({child(), "out", hex(out), "err", hex(err)}, 30s);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, err);
}

TEST(RunCapturedTest, ReadsLargeOutputsOnBothPipesWithoutStalling) {
  // A million bytes is more than a pipe normally buffers. If the parent emptied one pipe before
  // touching the other, the child would block on the full one and both would wait until the time
  // limit.
  const platform::ChildOutput result = run_captured({child(), "flood", "1000000"}, 60s);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.size(), 1000000u);
  EXPECT_EQ(result.err.size(), 1000000u);
  EXPECT_EQ(result.out.substr(0, 26), "abcdefghijklmnopqrstuvwxyz");
}

TEST(RunCapturedTest, StandardInputIsEmpty) {
  EXPECT_EQ(run_captured({child(), "stdin"}, 30s).out, "0");
}

TEST(RunCapturedTest, ArgumentsArriveExactly) {
  testing::TempUser user;
  const fs::path record = user.root() / "args.txt";
  user.env().set("ZEPHRA_WINTEST_RECORD", platform::path_to_utf8(record));
  // Windows passes one command line string, so each argument must survive quoting and splitting.
  // "C:\Program Files\x\" needs quotes for its space, and then its last backslash must be doubled
  // or it would escape the closing quote. None of the arguments holds a line break, because the
  // record has one line for each; the empty one comes back as an empty line.
  const std::vector<std::string> args = {
      "plain", "two words", "", "quote\"inside", "trailing\\", "C:\\Program Files\\x\\",
      "back\\\\\"slash", "tab\there", "Jo\xC3\xA3o \xF0\x9F\x9A\x80", "--user-data-dir=C:\\A B\\Claude-3p"};
  std::vector<std::string> command = {child(), "record"};
  command.insert(command.end(), args.begin(), args.end());
  ASSERT_EQ(run_captured(command, 30s).exit_status, 0);
  EXPECT_EQ(lines_of(record), args);
}

TEST(RunCapturedTest, TimeLimitEndsTheChildAndEverythingItStarted) {
  testing::TempUser user;
  const fs::path pids = user.root() / "pids.txt";
  user.env().set("ZEPHRA_WINTEST_PIDS", platform::path_to_utf8(pids));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(run_captured({child(), "spawn", "90000"}, 4000ms), ChildTimeoutError);
  // The call came back at its limit, not after the child's 90 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  // Two ids are needed: with only the child's own, a grandchild that outlived the time limit would
  // go unnoticed.
  const auto lines = wait_for_lines(pids, 2);
  ASSERT_EQ(lines.size(), 2u) << "the child and its own child both note their ids";
  for (const auto& pid : lines) EXPECT_TRUE(process_ended(std::stoul(pid))) << "process " << pid << " still runs";
}

TEST(RunCapturedTest, AProgramThatCannotStartIsASystemError) {
  testing::TempUser user;
  EXPECT_THROW(run_captured({platform::path_to_utf8(user.root() / "missing.exe")}, 5s), std::system_error);
  EXPECT_THROW(run_captured({"zephra-no-such-program.exe"}, 5s), std::system_error);
  // An empty command has no program to start and must give the same error type.
  EXPECT_THROW(run_captured({}, 5s), std::system_error);
}

// Restores the working folder at the end of the scope.
class ScopedCurrentFolder {
 public:
  // The old folder is read in the initializer, before the body changes it.
  explicit ScopedCurrentFolder(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCurrentFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(RunCapturedTest, BareNamesComeFromPathButNeverFromTheCurrentFolder) {
  testing::TempUser user;
  const fs::path here = user.root() / "here", on_path = user.root() / "on path";
  fs::create_directories(here);
  fs::create_directories(on_path);
  // Both copies get names of their own, so a program found elsewhere on PATH cannot answer in
  // their place.
  fs::copy_file(wintest::child_program(), here / "zephra-cwd-only.exe");
  fs::copy_file(wintest::child_program(), on_path / "zephra-on-path.exe");
  // Declared after user, so it is destroyed first: the process has left the folder before the
  // temporary user goes, and Windows does not remove a folder that is some process's working
  // folder.
  ScopedCurrentFolder cwd(here);
  EXPECT_THROW(run_captured({"zephra-cwd-only.exe", "exit", "3"}, 30s), std::system_error);

  // The new folder goes in front and the old PATH is kept. Its name has a space, which the search
  // must cope with.
  user.env().set("PATH", platform::path_to_utf8(on_path) + ";" + platform::get_env("PATH").value_or(""));
  EXPECT_EQ(run_captured({"zephra-on-path.exe", "exit", "4"}, 30s).exit_status, 4);
}

TEST(StartProgramTest, StartsInTheProgramsOwnFolderWithoutWaiting) {
  testing::TempUser user;
  // The space and the non-ASCII letter check that both the program path and the working folder are
  // passed on whole.
  const fs::path folder = user.root() / L"Programas" / L"Cl\u00E1ude app";
  fs::create_directories(folder);
  fs::copy_file(wintest::child_program(), folder / "Claude.exe");
  const fs::path record = user.root() / "started.txt";
  user.env().set("ZEPHRA_WINTEST_RECORD", platform::path_to_utf8(record));
  platform::start_program(folder / "Claude.exe");
  // start_program does not wait for the child, so the record may not exist yet when it returns.
  const auto lines = wait_for_lines(record, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "cwd:" + platform::path_to_utf8(folder));
}

TEST(StartProgramTest, AMissingProgramIsASystemError) {
  testing::TempUser user;
  EXPECT_THROW(platform::start_program(user.root() / "Claude.exe"), std::system_error);
}

TEST(RunCapturedTest, TaskkillFromTheSystemFolderForcesOneProcess) {
  // The form the desktop layer uses to end a process by force.
  std::wstring line = L"\"" + wintest::child_program().wstring() + L"\" sleep 90000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets the string's own mutable buffer and
  // not a literal.
  ASSERT_TRUE(CreateProcessW(wintest::child_program().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process));
  // Only the process handle is kept. While it is open, Windows does not give the process id to
  // another process, so taskkill cannot hit a stranger.
  CloseHandle(process.hThread);
  const platform::ChildOutput result =
      run_captured({"taskkill.exe", "/PID", std::to_string(process.dwProcessId), "/F"}, 30s);
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
  // Clean-up comes before the final check, so a failure does not leave the child sleeping for its
  // 90 seconds.
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(ended);
}

TEST(OpenShellAppTest, AnUnknownAppIsASystemError) {
  // A real id would start an app; an unknown one must fail, not hang or pass.
  if (!wintest::in_throwaway_prefix()) GTEST_SKIP() << "may show the shell's error box on a real desktop";
  EXPECT_THROW(platform::open_shell_app("Zephra.NoSuchPackage_0000000000000!App"), std::system_error);
}

TEST(ProcessTableTest, IsNotTheWindowsWay) {
  // Windows answers through PowerShell and taskkill.exe, never through these.
  EXPECT_THROW(platform::list_user_processes(), std::system_error);
  // The refusal must come for any id; these calls are not meant to reach a process.
  EXPECT_THROW(platform::end_tree_politely(1), std::system_error);
  EXPECT_THROW(platform::end_one_forcibly(1, "x"), std::system_error);
}

}  // namespace
}  // namespace zephra
