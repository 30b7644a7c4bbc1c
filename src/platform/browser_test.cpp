/*
 * Runs open_url against a shell script that takes the place of xdg-open at the front of PATH. The
 * tests install a script body, call open_url and then check the verdict it returns, or the log
 * file that the script leaves in the temporary user's folder. The last test points PATH at a
 * folder without an opener instead.
 */
#include "platform/browser.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <filesystem>

#include "platform/env.h"
#include "testing/test_env.h"

namespace zephra::platform {
namespace {
namespace fs = std::filesystem;

// A stand-in xdg-open first on PATH: it writes each argument on its own line
// (and the HOME it saw) and ends with the status that the test chose.
class FakeOpener : public ::testing::Test {
 protected:
  void install(const std::string& body) {
    fs::path bin = user_.root() / "bin";
    fs::create_directories(bin);
    testing::write_bytes(bin / "xdg-open", "#!/bin/sh\n" + body);
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // The old PATH stays behind the script's folder because the script bodies themselves need
    // programs such as sleep.
    user_.env().set("PATH", bin.string() + ":" + get_env("PATH").value_or("/usr/bin:/bin"));
  }
  fs::path log() const { return user_.root() / "opener.log"; }
  std::string log_line() const { return "printf '%s\\n' \"$@\" > '" + log().string() + "'\n"; }

  testing::TempUser user_;
};

TEST_F(FakeOpener, HandsTheUrlOverAsOneArgumentAndReportsTheVerdict) {
  install(log_line() + "exit 0\n");
  // A shell would split this URL at & and ; and expand the $(...) part. The log holding it
  // unchanged on one line shows that it arrived as a single argument.
  const std::string url = "https://example.test/docs/?a=1&b=$(touch pwned);x";
  EXPECT_TRUE(open_url(url));
  EXPECT_EQ(testing::read_bytes(log()), url + "\n");
  EXPECT_FALSE(fs::exists(user_.root() / "pwned"));

  install(log_line() + "exit 3\n");
  EXPECT_FALSE(open_url("https://example.test/"));
}

TEST_F(FakeOpener, RefusesAnythingButWebUrlsWithoutStartingTheOpener) {
  install(log_line() + "exit 0\n");
  // The last entry lacks the colon and is in upper case, and the prefix check is case sensitive;
  // the "-h" would reach the opener as an option.
  for (const char* url : {"file:///etc/passwd", "-h", "javascript:alert(1)", "", "HTTPS//x"}) {
    EXPECT_FALSE(open_url(url)) << url;
  }
  // The script writes its log before it exits, so a missing log means that it never ran.
  EXPECT_FALSE(fs::exists(log()));
}

TEST_F(FakeOpener, AnOpenerThatStaysRunningCountsAsOpened) {
  install("sleep 2\n");
  // The script sleeps for 2 s, well past this 100 ms wait, so open_url leaves its polling loop at
  // the deadline and returns true without having an exit status.
  BrowserRequest request{"https://example.test/", std::nullopt, std::chrono::milliseconds(100)};
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(open_url(request));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(FakeOpener, UsesTheGivenEnvironment) {
  install("printf '%s\\n' \"$HOME\" > '" + log().string() + "'\n");
  BrowserRequest request{"https://example.test/", std::vector<std::string>{"HOME=/home/real-user"}};
  // Without PATH in the given environment the opener is still found through ours.
  EXPECT_TRUE(open_url(request));
  EXPECT_EQ(testing::read_bytes(log()), "/home/real-user\n");
}

TEST_F(FakeOpener, AMissingOpenerIsAnError) {
  // The spawn itself fails here, which open_url reports by throwing; false is kept for an opener
  // that ran and failed.
  user_.env().set("PATH", (user_.root() / "nothing-here").string());
  EXPECT_THROW(open_url("https://example.test/"), std::system_error);
}

}  // namespace
}  // namespace zephra::platform
#endif
