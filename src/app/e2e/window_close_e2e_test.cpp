// Closing the real window: refused while a write runs (a slow simulator keeps
// the write going), allowed once it ends; odd page calls get ordinary answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/e2e/app_under_test.h"
#include "app/e2e/window_session.h"

namespace zephra::e2e {
namespace {
namespace fs = std::filesystem;

// The program started for `sandbox` (WebKitWebDriver starts it, not us).
int program_pid(const fs::path& sandbox) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find("zephra-ondara") != std::string::npos && cmdline.find(sandbox.string()) != std::string::npos &&
        cmdline.find("--automation") != std::string::npos)
      return std::stoi(entry.path().filename().string());
  }
  return -1;
}

bool alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

bool ends_within(int pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class WindowCloseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!WindowSession::available(&missing)) GTEST_SKIP() << missing << " is not installed";
  }
  Sandbox sandbox_;
};

TEST_F(WindowCloseE2E, RefusedDuringAWriteAndAllowedAfterIt) {
  // Every gateway answer takes a while, so the connect stays in progress.
  const fs::path ca = sandbox_.root() / "ca.pem", log = sandbox_.root() / "sim.log";
  ChildProcess sim({simulator_executable().string(), "--delay-ms", "700", "--ca-out", ca.string()},
                   environment_with({}), log);
  std::string primary;
  for (int i = 0; i < 200 && primary.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("primary: ", 0) == 0 && fs::exists(ca)) primary = line.substr(9);
  }
  ASSERT_FALSE(primary.empty());
  const fs::path home = sandbox_.root() / "user";

  WindowSession session(home, {"--gateway", primary, "--ca", ca.string()});
  WebDriver& wd = session.driver();
  session.wait_for_statuses();
  const int pid = program_pid(home);
  ASSERT_GT(pid, 0);

  wd.send_keys(wd.find("#key"), "zp_test_e2e_close");
  wd.click(wd.find("#validate"));
  wd.wait_until("return document.querySelector('#activity .card.success')", "the validation");
  wd.click(wd.find("#connect"));
  wd.wait_until("return document.body.classList.contains('writing')", "the write to start");
  // While it writes: the inputs are locked and the checklist names the steps, with the time.
  const Json locked = wd.execute(
      "return {key: document.querySelector('#key').readOnly, model: document.querySelector('#model').disabled,"
      "        picks: [...document.querySelectorAll('.tool-pick')].every(b => b.disabled),"
      "        steps: [...document.querySelectorAll('#activity .checklist li')].map(li => li.textContent),"
      "        clock: !!document.querySelector('#activity .elapsed')}");
  EXPECT_EQ(locked["key"], true) << locked.dump();
  EXPECT_EQ(locked["model"], true) << locked.dump();
  EXPECT_EQ(locked["picks"], true) << locked.dump();
  EXPECT_EQ(locked["clock"], true) << locked.dump();
  ASSERT_GE(locked["steps"].size(), 3u) << locked.dump();
  EXPECT_NE(locked["steps"].dump().find("Cópia de segurança"), std::string::npos) << locked.dump();

  // The page's own close button: the bridge refuses while the write runs.
  wd.click(wd.find("#btn-close"));
  EXPECT_NE(wd.wait_until("return document.querySelector('#footer-message').textContent", "the notice")
                .get<std::string>()
                .find("Aguarde"),
            std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(alive(pid));

  wd.wait_until("const c = document.querySelector('#activity .card.success'); "
                "return c && c.innerText.includes('conectado')",
                "the connection", std::chrono::seconds(60));
  EXPECT_TRUE(alive(pid));
  EXPECT_EQ(wd.execute("return document.querySelector('#key').readOnly"), false);
  const std::string close_button = wd.find("#btn-close");
  try {
    wd.click(close_button);
  } catch (const std::exception&) {
    // The window went away while the driver was still finishing the click.
  }
  EXPECT_TRUE(ends_within(pid, std::chrono::seconds(15)));
}

TEST_F(WindowCloseE2E, OddPageCallsGetOrdinaryAnswers) {
  WindowSession session(sandbox_.root());
  WebDriver& wd = session.driver();
  session.wait_for_statuses();
  Json answers = wd.execute_async(
      "const done = arguments[arguments.length - 1], h = window.webkit.messageHandlers.zephra;"
      "Promise.all([h.postMessage({op: 'validate_key', args: [{}, 5]}),"
      "             h.postMessage({op: 'open_link', args: [['site']]}),"
      "             h.postMessage({op: 'get_connection_status', args: null}),"
      "             h.postMessage('not an object'),"
      "             h.postMessage({op: 'apply_connection', args: [null, 7, false]})])"
      "  .then(done, e => done(String(e)));");
  ASSERT_TRUE(answers.is_array()) << answers.dump();
  // (The driver hands objects back with their members in its own order.)
  EXPECT_EQ(answers[0]["ok"], false);
  EXPECT_EQ(answers[0]["error"], "Ferramenta não suportada. Escolha Claude Desktop, Claude Code CLI ou Codex.");
  EXPECT_EQ(answers[1]["ok"], false);
  EXPECT_EQ(answers[1]["error"], "Link indisponível.");
  EXPECT_EQ(answers[2]["ok"], false);
  EXPECT_EQ(answers[3]["ok"], false);
  EXPECT_EQ(answers[4]["ok"], false);
  // The page's policy keeps its scripts from reading local files or the network.
  Json reads = wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "const probe = (url) => fetch(url).then(() => 'read', () => 'blocked');"
      "Promise.all([probe('file:///etc/hostname'), probe('https://127.0.0.1:9/')]).then(done);");
  EXPECT_EQ(reads, Json::array({"blocked", "blocked"}));
  // The window still answers normally afterwards.
  EXPECT_EQ(wd.execute_async("const done = arguments[0];"
                             "window.webkit.messageHandlers.zephra.postMessage({op: 'get_connection_status', "
                             "args: ['codex']}).then(r => done(r.ok));"),
            true);
}

}  // namespace
}  // namespace zephra::e2e
