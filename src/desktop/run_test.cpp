/*
 * Exercises the runner and the reading of PowerShell's answers in three stages. Decoding and
 * parsing are checked on literal bytes, _run on real child programs, and _powershell with the
 * Windows host on shell scripts that stand in for powershell.exe and taskkill.exe. Those scripts
 * are found through a PATH set for the test and write down their arguments, so both the command
 * handed over and the answer read back can be compared.
 */
#include "desktop/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>

#include "core/errors.h"
#include "desktop/desktop_host.h"
#include "desktop/powershell_host.h"
#include "platform/process_host.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

namespace fs = std::filesystem;

TEST(DecodeReplacing, EveryUndecodableSequenceBecomesOneReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // ED cannot be followed by A0, so the encoded surrogate breaks into three separate errors,
  // whereas E2 82 is a valid beginning cut short and counts once. Literals are split after an
  // escape such as \xFF because a following "b" or "A" would be read as another hex digit.
  const Case cases[] = {
      {"plain", "plain"},
      {"ol\xC3\xA1", "ol\xC3\xA1"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},         // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong form
      {"end\xF0\x9F", "end\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8_replacing(c.bytes), c.text);
}

TEST(PowerShellOutput, ReadingRules) {
  struct Case {
    const char* label;
    std::string out;
    Json expected;
  };
  // The row with Unicode space has U+00A0 before the value and U+2003 after it, which trimming of
  // ASCII white space would leave in place.
  const Case cases[] = {
      {"empty", "", Json()},
      {"only_white_space", " \r\n\t", Json()},
      {"only_bom", "\xEF\xBB\xBF", Json()},
      {"bom_and_line_break", "\xEF\xBB\xBF{\"pid\":4}\r\n", Json::parse(R"({"pid":4})")},
      {"several_boms", "\xEF\xBB\xBF\xEF\xBB\xBF  [1,2]  ", Json::parse("[1,2]")},
      {"bare_object", "{\"pid\":1,\"path\":\"C:\\\\x\"}", Json::parse(R"({"pid":1,"path":"C:\\x"})")},
      {"unicode_space_around", "\xC2\xA0[]\xE2\x80\x83", Json::array()},
      {"null_literal", "null", Json()},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_powershell_output(c.out), c.expected) << c.label;
}

TEST(PowerShellOutput, NotJsonIsTheInvalidAnswerText) {
  for (std::string out : {"Get-CimInstance : Access denied", "{\"pid\":", "[1,]", "\xEF\xBB\xBF x"}) {
    try {
      parse_powershell_output(out);
      // Does not leave the loop, so the remaining inputs are still tried.
      ADD_FAILURE() << "accepted: " << out;
    } catch (const ZephraEngineError& e) {
      EXPECT_EQ(e.what(), std::string(POWERSHELL_INVALID_TEXT));
    }
  }
}

TEST(Run, CapturesBothOutputsDecodedAndTheExitStatus) {
#ifdef _WIN32
  // The system's command interpreter, by its bare name (taken from the system
  // folder). It cannot print a byte that is not UTF-8: DecodeReplacing covers that.
  RunResult r = _run({"cmd.exe", "/d", "/c", "echo ok& echo warn>&2& exit 3"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "ok\r\n");
  EXPECT_EQ(r.err, "warn\r\n");
#else
  // The octal escape \377 prints the byte FF, which is never valid in UTF-8 and must arrive as
  // U+FFFD.
  RunResult r = _run({"/bin/sh", "-c", "printf 'ok\\377\\n'; printf 'warn' >&2; exit 3"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "ok\xEF\xBF\xBD\n");
  EXPECT_EQ(r.err, "warn");
#endif
}

TEST(Run, ChildPastItsLimitIsEndedWithItsChildren) {
#ifdef _WIN32
  GTEST_SKIP() << "the grandchild is made and looked for with /bin/sh and /proc; on Windows the job object that "
                  "ends a child's whole tree is tested by the seam's own tests (wintest/process_host_test.cpp)";
#endif
  testing::TempUser user;
  const fs::path marker = user.root() / "grandchild.pid";
  const auto start = std::chrono::steady_clock::now();
  // The shell puts a sleep in the background, notes its pid and waits, so the limit of half a
  // second passes while both are alive.
  EXPECT_THROW(_run({"/bin/sh", "-c", "sleep 30 & echo $! > '" + marker.string() + "'; wait"}, 0.5),
               platform::ChildTimeoutError);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Well below the 30 seconds of the sleep: a runner that waited for the grandchild would fail
  // here.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  // The background sleep belonged to the child's process group and was ended too.
  const std::string pid = testing::read_bytes(marker);
  std::string stat;
  // Ending is not instantaneous, so the check is repeated for about one second (50 times 20 ms).
  for (int i = 0; i < 50; ++i) {
    // Without this, text from an earlier round would remain once the process is gone and reading
    // its entry fails.
    stat.clear();
    try {
      stat = testing::read_bytes("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
    } catch (...) {
    }
    // The state letter follows the command name's closing parenthesis. Z is a process that has
    // ended but has not been collected by its parent, which counts as ended.
    if (stat.empty() || stat.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST(Run, MissingProgramIsAnOperatingSystemError) {
  EXPECT_THROW(_run({"zephra-no-such-program.exe", "x"}), std::system_error);
}

TEST(Run, BareNamesAreNotTakenFromTheCurrentFolder) {
  testing::TempUser user;
  const fs::path folder = user.root() / "here";
  testing::write_bytes(folder / "zephra-fake-tool", "#!/bin/sh\necho hijacked\n");
  fs::permissions(folder / "zephra-fake-tool", fs::perms::owner_all);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  // The empty entry before the first colon and the "." both mean the current folder in a POSIX
  // search, and the tool there is executable, so only a deliberate refusal keeps it from running.
  user.env().set("PATH", ":.:/usr/bin:/bin");
  EXPECT_THROW(_run({"zephra-fake-tool"}), std::system_error);
  // The current folder belongs to the whole process and would otherwise carry over into later
  // tests.
  fs::current_path(previous);
}

// A fake "powershell.exe" on PATH shows what _powershell hands to Windows
// PowerShell and how it reads the answers.
class FakePowerShell : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes powershell.exe and taskkill.exe from the system folder before PATH, so no "
                    "stand-in on PATH is ever run (the Windows end-to-end test drives a stand-in powershell.exe)";
#endif
    bin_ = user_.root() / "bin";
    fs::create_directories(bin_);
    // The folder of fakes comes first so that they win; the system folders stay for the tools the
    // scripts may need.
    user_.env().set("PATH", bin_.string() + ":/usr/bin:/bin");
  }
  // The script saves its arguments (one per line) and answers with `body`.
  void install(const std::string& name, const std::string& body) {
    const fs::path file = bin_ / name;
    // Each run overwrites the saved arguments, so args_of shows the latest call only and must be
    // read before the next one.
    testing::write_bytes(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                   (user_.root() / (name + ".args")).string() + "'\n" + body);
    fs::permissions(file, fs::perms::owner_all);
  }
  std::string args_of(const std::string& name) { return testing::read_bytes(user_.root() / (name + ".args")); }

  testing::TempUser user_;
  fs::path bin_;
};

TEST_F(FakePowerShell, PassesTheScriptAsOneArgumentAfterTheUtf8Preamble) {
  install("powershell.exe", "printf '\\357\\273\\277[{\"pid\": 7}]\\r\\n'\n");
  EXPECT_EQ(_powershell("Get-Thing | ConvertTo-Json"), Json::parse(R"([{"pid": 7}])"));
  EXPECT_EQ(args_of("powershell.exe"),
            "-NoProfile\n-NonInteractive\n-Command\n"
            "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; Get-Thing | ConvertTo-Json\n");
}

TEST_F(FakePowerShell, NonZeroExitIsRefusedWhateverItPrinted) {
  // The output is valid JSON, so only the exit status can cause the refusal.
  install("powershell.exe", "echo '[]'; exit 1\n");
  try {
    _powershell("x");
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(POWERSHELL_REFUSED_TEXT));
  }
}

TEST_F(FakePowerShell, StandardErrorIsNotLookedAt) {
  install("powershell.exe", "echo 'AVISO: lento' >&2\n");
  EXPECT_EQ(_powershell("x"), Json());
}

TEST_F(FakePowerShell, WindowsHostQueriesAndTaskkillCalls) {
  // The fourth argument is the script, after the three switches. The process query is answered
  // with one object, any other script with a blank line, which reads as null.
  install("powershell.exe", "case \"$4\" in *Win32_Process*) echo '{\"pid\": 9}';; *) echo '';; esac\n");
  install("taskkill.exe", "exit 128\n");
  auto host = make_powershell_host();
  EXPECT_EQ(host->query_processes(), Json::parse(R"({"pid": 9})"));
  EXPECT_NE(args_of("powershell.exe").find(std::string(PROCESS_QUERY_SCRIPT)), std::string::npos);
  EXPECT_EQ(host->query_package(), Json());
  EXPECT_NE(args_of("powershell.exe").find(std::string(PACKAGE_QUERY_SCRIPT)), std::string::npos);
  host->close_tree(4242);  // a failing exit status is ignored
  // Closing asks for the whole tree with /T and without force; force_end below uses /F on the one
  // process.
  EXPECT_EQ(args_of("taskkill.exe"), "/PID\n4242\n/T\n");
  host->force_end(77, "2026-01-01T00:00:00.0000000+00:00");
  EXPECT_EQ(args_of("taskkill.exe"), "/PID\n77\n/F\n");
}

TEST_F(FakePowerShell, MissingTaskkillIsAnOperatingSystemError) {
  // No fake is installed here. Unlike a failing exit status, a taskkill that cannot be started is
  // reported to the caller.
  EXPECT_THROW(make_powershell_host()->close_tree(1), std::system_error);
}

}  // namespace
}  // namespace zephra
