/*
 * Drives ZephraBridge with a fake engine, whose functions record their calls and give fixed
 * answers, and with a fake window that counts. Most tests compare whole JSON answers, often with
 * the order of their members, and then the recorded calls, which shows what was refused before
 * reaching the engine. The race tests hold one write inside the engine with a Gate while a second
 * one arrives. The last tests leave the bridge aside and check the failure kinds, the codes and
 * the texts given for exceptions.
 */
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <system_error>

#include "app/safe_error.h"
#include "core/coded_error.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/vocabulary.h"
#include "testing/test_env.h"

namespace zephra::app {
namespace {

// Returns the names in stored order, so comparing them with a Names list checks the order of the
// members as well as their presence.
std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

using Names = std::vector<std::string>;

// The failure form with its kind's title, cause, next step and retry.
Json failed(std::string_view text, std::string_view code) { return failure_result(text, code); }

// Lets a fake writing operation start and then hold until the test lets go.
class Gate {
 public:
  // The flag is set before the wait, so the test's thread may start waiting before or after this
  // one arrives. Both sides share one condition variable, hence notify_all. Neither flag is ever
  // reset: once open, the gate lets later callers straight through.
  void enter_and_wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Returns once a fake operation is inside the engine, which means the bridge already holds its
  // lock. The race tests need this point before they send the second write.
  void wait_until_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// Counts calls instead of acting, so a test can tell a close that was refused (0) from one that
// went through (1).
class FakeWindow : public WindowControl {
 public:
  void minimize() override { ++minimized; }
  void destroy() override { ++destroyed; }
  int minimized = 0;
  int destroyed = 0;
};

// Carries more members than the page should see: the bridge must drop "owned_by" and
// "_codex_metadata" and list only the id and the name.
Json model(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"owned_by", "zephra"}, {"_codex_metadata", Json::object()}, {"name", name}};
}

// A fake engine that records what it was asked. Display names are marked so
// the test sees which supplied name the bridge passed.
struct Recorder {
  // Guards `calls`, since in the race tests the first write runs on its own thread while the
  // test's thread makes more calls.
  std::mutex mutex;
  std::vector<std::string> calls;
  // A null gate means the fake operation does not wait. A restore waits on switch_gate too, so the
  // two pointers cover all three writes.
  Gate* configure_gate = nullptr;
  Gate* switch_gate = nullptr;
  Json switch_answer;
  std::function<bool(const std::string&)> browser = [](const std::string&) { return true; };

  void note(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }

  // The functions capture this recorder by pointer, so it must outlive the engine and the bridge
  // that holds it. In the fixture it is a member, and the bridges are locals of the tests.
  Engine engine() {
    Engine e;
    e.validate_zephra_key = [this](std::string_view key) {
      note("validate:" + std::string(key));
      if (key == "zp_test_refused") throw InvalidKeyError("A chave foi recusada ou está desativada.");
      return ModelList{model("gpt-6-astra[1m]", "GPT-6 Astra"), model("claude-sonnet-5[1m]", "Sonnet cinco")};
    };
    // Codex keeps both models and any other tool only the second, so a test can see that the
    // narrowed list, not the full one, reached the page.
    e.models_for_tool = [this](const ModelList& models, std::string_view tool) {
      note("narrow:" + std::string(tool));
      if (tool == "codex") return models;
      return ModelList{models[1]};
    };
    e.default_model_for = [](const ModelList& models, std::string_view) {
      // Takes the last model of the list it is given, so the expected default differs from the
      // first entry shown.
      return models.back().at("id").get<std::string>();
    };
    e.display_name = [](const std::string& id, const std::optional<std::string>& supplied) {
      // A "-" stands for no supplied name: "name(x|-)" shows that the bridge passed none, and
      // "name(x|Y)" that it passed Y.
      return "name(" + id + "|" + supplied.value_or("-") + ")";
    };
    e.configure_tool = [this](std::string_view tool, std::string_view key, std::string_view model_id) {
      note("configure:" + std::string(tool) + ":" + std::string(key) + ":" + std::string(model_id));
      // The call is noted before the wait, so it is on record even while the write is held.
      if (configure_gate) configure_gate->enter_and_wait();
      // This model id makes the write fail after the lock was taken, the case in which the bridge
      // must still release it.
      if (model_id == "broken") throw ZephraEngineError("O arquivo foi preservado.");
      return Json{{"ok", true},          {"tool", tool},           {"provider", "zephra"},
                  {"model", model_id},   {"models_count", 2},      {"config_path", "/x/config.toml"},
                  {"backup_path", nullptr}};
    };
    e.switch_mode = [this](std::string_view tool, std::string_view mode) {
      note("switch:" + std::string(tool) + ":" + std::string(mode));
      if (switch_gate) switch_gate->enter_and_wait();
      return switch_answer;
    };
    e.connection_status = [this](std::string_view tool) {
      note("status:" + std::string(tool));
      return Json{{"tool", tool},
                  {"mode", "api"},
                  {"model", "gpt-6-astra[1m]"},
                  {"has_saved_connection", true},
                  {"needs_repair", false}};
    };
    e.open_url = [this](const std::string& url) {
      note("open:" + url);
      return browser(url);
    };
    e.unavailable_reason = [](std::string_view tool) -> std::optional<std::string> {
      // The one tool this fake declares unavailable; the refusal tests rely on no call being
      // recorded for it.
      if (tool == "claude-desktop") return std::string("Requer outro sistema.");
      return std::nullopt;
    };
    e.test_connection = [this](std::string_view tool) -> Json {
      note("test:" + std::string(tool));
      // Throws an exception with a code of its own, to show that the code reaches the page in
      // place of the general "network".
      if (tool == "claude-code") throw Coded<NetworkError>("test_timeout", "O teste não terminou a tempo.");
      return Json{{"tool", tool}, {"model", "m"}, {"first_event_ms", 3}, {"duration_ms", 9}};
    };
    e.list_backups = [this](std::string_view tool) {
      note("backups:" + std::string(tool));
      return Json{{"folder", "/x"}, {"backups", Json::array({Json{{"id", "config.toml.bak-zephra-1"}}})}};
    };
    e.diff_backup = [this](std::string_view tool, std::string_view id) {
      note("diff:" + std::string(tool) + ":" + std::string(id));
      return Json{{"id", id}, {"identical", true}, {"lines", Json::array()}};
    };
    e.restore_backup = [this](std::string_view tool, std::string_view id) -> Json {
      note("restore:" + std::string(tool) + ":" + std::string(id));
      if (switch_gate) switch_gate->enter_and_wait();
      // A call without an id arrives here as empty text, so this is the answer to a restore that
      // names no backup.
      if (id.empty()) throw Coded<ZephraEngineError>("not_found", "Não encontrada.");
      return Json{{"tool", tool}, {"id", id}, {"changed", true}};
    };
    e.open_tool_folder = [this](std::string_view tool) {
      note("folder:" + std::string(tool));
      return tool == "codex";
    };
    return e;
  }
};

// gtest builds a new fixture for each test, so recorded calls and window counts start empty. The
// temporary user's folders are the ones the expected configuration paths are built from.
class BridgeTest : public ::testing::Test {
 protected:
  testing::TempUser user_;
  Recorder recorder_;
  FakeWindow window_;
};

// Runs the same key through both naming rules. Codex gets both models with the gateway's names;
// claude-code gets the one narrowed model, with a name made by display_name from the id and the
// gateway's name.
TEST_F(BridgeTest, ValidateKeyListsTheToolsModelsWithTheirNames) {
  ZephraBridge bridge(recorder_.engine(), &window_);

  Json codex = bridge.validate_key("zp_test_abc", "codex");
  EXPECT_EQ(member_names(codex), (Names{"ok", "models", "default_model", "config_path"}));
  EXPECT_EQ(codex["ok"], true);
  // Codex shows the name the gateway layer gave, unchanged.
  EXPECT_EQ(codex["models"], Json::parse(R"([{"id":"gpt-6-astra[1m]","name":"GPT-6 Astra"},
                                               {"id":"claude-sonnet-5[1m]","name":"Sonnet cinco"}])"));
  EXPECT_EQ(member_names(codex["models"][0]), (Names{"id", "name"}));
  EXPECT_EQ(codex["default_model"], "claude-sonnet-5[1m]");
  EXPECT_EQ(codex["config_path"], (user_.codex_home() / "config.toml").string());

  // Claude tools show the display name, with the gateway's name as supplied name.
  Json code = bridge.validate_key("zp_test_abc", "claude-code");
  EXPECT_EQ(code["models"], Json::parse(R"j([{"id":"claude-sonnet-5[1m]",
                                              "name":"name(claude-sonnet-5[1m]|Sonnet cinco)"}])j"));
  EXPECT_EQ(code["config_path"], (user_.claude_home() / "settings.json").string());
}

TEST_F(BridgeTest, ValidateKeyCalledWithOneArgumentValidatesForCodex) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  Json result = bridge.call("validate_key", Json::array({"zp_test_abc"}));
  EXPECT_EQ(result["ok"], true);
  // "narrow:codex" is the proof of the default: the page gave no tool, yet the engine was asked
  // for Codex.
  EXPECT_EQ(recorder_.calls, (Names{"validate:zp_test_abc", "narrow:codex"}));
}

// Tool names are matched exactly, so a capital letter, an empty text and a bare "claude" are all
// refused. The empty record shows that the key went nowhere.
TEST_F(BridgeTest, ValidateKeyRefusesAnUnsupportedToolBeforeAnyRequest) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  for (const char* tool : {"Codex", "", "claude"}) {
    Json result = bridge.validate_key("zp_test_abc", tool);
    EXPECT_EQ(result, failed(UNSUPPORTED_TOOL_TEXT, "unsupported_tool")) << tool;
  }
  EXPECT_TRUE(recorder_.calls.empty());

  Json refused = bridge.validate_key("zp_test_refused", "codex");
  EXPECT_EQ(refused, failed("A chave foi recusada ou está desativada.", "invalid_key"));
}

// "model_name" must come after the members the engine gave. Its "-" shows that no supplied name
// was passed, because the record holds only the model's id.
TEST_F(BridgeTest, ApplyConnectionAddsTheModelsDisplayNameLast) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  Json result = bridge.apply_connection("codex", "zp_test_abc", "gpt-6-astra[1m]");
  EXPECT_EQ(member_names(result), (Names{"ok", "details"}));
  EXPECT_EQ(member_names(result["details"]), (Names{"ok", "tool", "provider", "model", "models_count",
                                                    "config_path", "backup_path", "model_name"}));
  EXPECT_EQ(result["details"]["model_name"], "name(gpt-6-astra[1m]|-)");
  EXPECT_EQ(recorder_.calls, (Names{"configure:codex:zp_test_abc:gpt-6-astra[1m]"}));

  EXPECT_EQ(bridge.apply_connection("codex", "zp_test_abc", "broken"),
            failed("O arquivo foi preservado.", "refused"));
}

TEST_F(BridgeTest, StatusWrapsTheConnection) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  Json result = bridge.get_connection_status("codex");
  EXPECT_EQ(member_names(result), (Names{"ok", "connection"}));
  EXPECT_EQ(member_names(result["connection"]),
            (Names{"tool", "mode", "model", "has_saved_connection", "needs_repair"}));
}

// Each row is an answer the engine may give to a switch. Only the first has a usable model; the
// others lack one or hold an empty one, and must come back without "model_name".
TEST_F(BridgeTest, SwitchNamesTheModelOnlyWhenTheRecordHasOne) {
  struct Row {
    Json answer;
    bool named;
  };
  const Row rows[] = {
      {Json{{"ok", true}, {"tool", "codex"}, {"model", "gpt-6-astra[1m]"}, {"mode", "api"}}, true},
      {Json{{"needs_key", true}, {"tool", "claude-code"}, {"mode", "api"}}, false},
      {Json{{"tool", "codex"}, {"mode", "account"}, {"config_path", "/c"}, {"backup_path", nullptr}, {"changed", false}},
       false},
      {Json{{"ok", true}, {"tool", "codex"}, {"model", ""}, {"mode", "api"}}, false},
  };
  for (const auto& row : rows) {
    recorder_.switch_answer = row.answer;
    ZephraBridge bridge(recorder_.engine(), &window_);
    Json result = bridge.switch_connection_mode("codex", "api");
    EXPECT_EQ(member_names(result), (Names{"ok", "details"}));
    Json expected = row.answer;
    if (row.named) expected["model_name"] = "name(gpt-6-astra[1m]|-)";
    EXPECT_EQ(result["details"], expected);
    // Checks the order by itself, so a name inserted anywhere but at the end is reported even if
    // the values agree.
    EXPECT_EQ(member_names(result["details"]), member_names(expected));
  }
}

// The races: a writing operation holds the lock while a second one arrives.
struct RaceRow {
  const char* first;
  const char* second;
  // Depends on the second operation alone: an apply refused during a switch still gives the apply
  // text, and a restore uses the text of a switch.
  std::string_view refusal;
};

// gtest finds this by overload and prints it for a failed row, in place of the raw bytes of the
// struct.
void PrintTo(const RaceRow& row, std::ostream* out) { *out << row.second << " during " << row.first; }

class BridgeLockTest : public BridgeTest, public ::testing::WithParamInterface<RaceRow> {};

// Any name other than "apply" and "restore" means a switch, so a misspelt row would silently test
// a switch.
Json run_write(ZephraBridge& bridge, const std::string& which) {
  if (which == "apply") return bridge.apply_connection("codex", "zp_test_abc", "gpt-6-astra[1m]");
  if (which == "restore") return bridge.restore_backup("codex", "config.toml.bak-zephra-1");
  return bridge.switch_connection_mode("codex", "account");
}

// Follows one race from start to end: the first write is held in the engine, the second is refused
// without waiting, the reads answer, and after the first ends the same second write goes through.
TEST_P(BridgeLockTest, ASecondWriteIsRefusedAtOnceAndReadsGoOn) {
  const RaceRow row = GetParam();
  Gate gate;
  recorder_.configure_gate = recorder_.switch_gate = &gate;
  recorder_.switch_answer = Json{{"tool", "codex"}, {"mode", "account"}, {"changed", true}};
  ZephraBridge bridge(recorder_.engine(), &window_);

  // launch::async forces a thread of its own. With a deferred launch the write would start only at
  // get(), and the wait on the next line would never end.
  auto first = std::async(std::launch::async, [&] { return run_write(bridge, row.first); });
  gate.wait_until_entered();
  EXPECT_TRUE(bridge.is_busy());

  // The first write has already fetched its gate and waits inside it, so clearing the pointers
  // affects only later calls.
  recorder_.configure_gate = recorder_.switch_gate = nullptr;  // a second write, if let in, would not wait
  Json refused = run_write(bridge, row.second);
  EXPECT_EQ(refused, failed(row.refusal, "busy"));

  // Reads take no lock and answer during the write.
  EXPECT_EQ(bridge.get_connection_status("codex")["ok"], true);
  EXPECT_EQ(bridge.validate_key("zp_test_abc")["ok"], true);
  EXPECT_EQ(bridge.open_link("docs"), (Json{{"ok", true}}));

  // The gate must open before get(), which waits for the first write to finish. After get() the
  // turn has been destroyed, so the bridge must be free.
  gate.open();
  EXPECT_EQ(first.get()["ok"], true);
  EXPECT_FALSE(bridge.is_busy());
  EXPECT_EQ(run_write(bridge, row.second)["ok"], true);
}

INSTANTIATE_TEST_SUITE_P(Races, BridgeLockTest,
                         ::testing::Values(RaceRow{"apply", "apply", APPLY_BUSY_TEXT},
                                           RaceRow{"apply", "switch", SWITCH_BUSY_TEXT},
                                           RaceRow{"switch", "switch", SWITCH_BUSY_TEXT},
                                           RaceRow{"switch", "apply", APPLY_BUSY_TEXT},
                                           RaceRow{"apply", "restore", SWITCH_BUSY_TEXT},
                                           RaceRow{"restore", "apply", APPLY_BUSY_TEXT},
                                           RaceRow{"restore", "switch", SWITCH_BUSY_TEXT}),
                         [](const ::testing::TestParamInfo<RaceRow>& info) {
                           // Gives names such as "switchDuringapply". The name must be unique
                           // among the rows and made of letters and digits, which is why the words
                           // are joined without spaces.
                           return std::string(info.param.second) + "During" + info.param.first;
                         });

// A write that throws must release its turn. Without that, the second apply would be refused as
// busy instead of succeeding.
TEST_F(BridgeTest, TheLockIsFreeAgainAfterAFailedWrite) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  EXPECT_EQ(bridge.apply_connection("codex", "zp_test_abc", "broken")["ok"], false);
  EXPECT_FALSE(bridge.is_busy());
  EXPECT_EQ(bridge.apply_connection("codex", "zp_test_abc", "gpt-6-astra[1m]")["ok"], true);
}

TEST_F(BridgeTest, ClosingIsRefusedWhileAWriteRunsAndAllowedAfterwards) {
  Gate gate;
  recorder_.configure_gate = &gate;
  ZephraBridge bridge(recorder_.engine(), &window_);
  auto apply = std::async(std::launch::async, [&] { return run_write(bridge, "apply"); });
  gate.wait_until_entered();

  // Refused because the held write owns the lock: the window is not destroyed, and the refusal
  // leaves nothing behind that would stop a later close.
  bridge.close_window();
  EXPECT_FALSE(bridge.request_close());  // the system's close (keys, taskbar)
  EXPECT_EQ(window_.destroyed, 0);

  gate.open();
  EXPECT_EQ(apply.get()["ok"], true);
  bridge.close_window();
  EXPECT_EQ(window_.destroyed, 1);

  // The program is ending: no write may start any more.
  recorder_.configure_gate = nullptr;
  // The close took the lock and kept it, so an apply now gets the ordinary busy answer though no
  // write is running.
  EXPECT_EQ(run_write(bridge, "apply"), failed(APPLY_BUSY_TEXT, "busy"));
}

// request_close already took the lock, so the bridge's own close finds it held and does not
// destroy the window. The count stays at 0 because the toolkit is left to finish the close it
// asked about.
TEST_F(BridgeTest, TheSystemCloseIsAllowedWhenIdle) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  EXPECT_TRUE(bridge.request_close());
  bridge.close_window();  // already closing: nothing more to do
  EXPECT_EQ(window_.destroyed, 0);
}

TEST_F(BridgeTest, MinimizeReachesTheWindow) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  EXPECT_EQ(bridge.call("minimize_window", Json::array()), nullptr);
  EXPECT_EQ(window_.minimized, 1);
  // A bridge without a window, as the CLI makes it. Both window operations must do nothing instead
  // of following a null pointer.
  ZephraBridge headless(recorder_.engine());
  headless.minimize_window();
  headless.close_window();
}

// Separates three outcomes: a browser that answers false gives a bare "ok": false, one that throws
// gives the failure form, and an unknown name never reaches the browser. An empty `opened` means
// that no call may be recorded.
TEST_F(BridgeTest, OpenLinkRows) {
  struct Row {
    std::string destination;
    bool browser_answer;
    bool browser_throws;
    Json expected;
    std::string opened;
  };
  const Row rows[] = {
      {"site", true, false, Json{{"ok", true}}, "open:" + std::string(ZEPHRA_SITE_URL)},
      {"docs", true, false, Json{{"ok", true}}, "open:" + std::string(ZEPHRA_DOCS_URL)},
      {"docs", false, false, Json{{"ok", false}}, "open:" + std::string(ZEPHRA_DOCS_URL)},
      {"docs", true, true, failed(BROWSER_FAILED_TEXT, "unexpected"), "open:" + std::string(ZEPHRA_DOCS_URL)},
      {"Site", true, false, failed(LINK_UNAVAILABLE_TEXT, "unknown_link"), ""},
      {"", true, false, failed(LINK_UNAVAILABLE_TEXT, "unknown_link"), ""},
      {"https://evil.example/", true, false, failed(LINK_UNAVAILABLE_TEXT, "unknown_link"), ""},
  };
  for (const auto& row : rows) {
    // A new recorder for each row, so the record holds at most that row's one call.
    Recorder recorder;
    recorder.browser = [&row](const std::string&) -> bool {
      if (row.browser_throws) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
      return row.browser_answer;
    };
    ZephraBridge bridge(recorder.engine(), &window_);
    Json result = bridge.open_link(row.destination);
    EXPECT_EQ(result, row.expected) << row.destination;
    EXPECT_EQ(member_names(result), member_names(row.expected));
    EXPECT_EQ(recorder.calls, row.opened.empty() ? Names{} : Names{row.opened}) << row.destination;
  }
}

// open_link finds its targets by these names. The last check ties the two addresses together: the
// docs must be the site's address followed by "docs/", which needs the site to end in a slash.
TEST(PublicLinks, SiteAndDocsOnOneHost) {
  ASSERT_EQ(PUBLIC_LINKS[0].first, "site");
  ASSERT_EQ(PUBLIC_LINKS[1].first, "docs");
  const std::string site(PUBLIC_LINKS[0].second), docs(PUBLIC_LINKS[1].second);
  EXPECT_EQ(site.rfind("https://", 0), 0u);
  EXPECT_EQ(site.back(), '/');
  EXPECT_EQ(docs, site + "docs/");
}

// A malformed call must neither throw nor be treated as special. The fake engine accepts empty
// texts, so several rows succeed here and the record shows what was passed on.
TEST_F(BridgeTest, PageCallsWithOddArgumentsGetOrdinaryAnswers) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  // Non-text arguments become empty text: each operation refuses it its own way.
  EXPECT_EQ(bridge.call("validate_key", Json::array({42, "codex"}))["ok"], true);  // fake takes any key
  EXPECT_EQ(recorder_.calls.front(), "validate:");
  // A null second argument is present, so it becomes an empty tool name and is refused; only a
  // missing one falls back to Codex.
  EXPECT_EQ(bridge.call("validate_key", Json::array({"zp_test_a", nullptr})),
            failed(UNSUPPORTED_TOOL_TEXT, "unsupported_tool"));
  EXPECT_EQ(bridge.call("open_link", Json::array({Json::object()})),
            failed(LINK_UNAVAILABLE_TEXT, "unknown_link"));
  EXPECT_EQ(bridge.call("apply_connection", Json::array({true, Json::array(), 1.5}))["ok"], true);
  // Three arguments that are not text give three empty fields, hence the bare colons.
  EXPECT_EQ(recorder_.calls.back(), "configure:::");
  EXPECT_EQ(bridge.call("get_connection_status", nullptr)["ok"], true);
  // An object is not a list of positional arguments, so its members are ignored and both texts are
  // empty. The fake's answer is null here, which the bridge wraps without looking for a model.
  EXPECT_EQ(bridge.call("switch_connection_mode", Json::object({{"tool", "codex"}}))["ok"], true);
  EXPECT_EQ(bridge.call("no_such_operation", Json::array()),
            failed(GENERIC_ERROR_TEXT, "unexpected"));
}

// Covers exceptions that are not the engine's own: one from the JSON parser, one from the file
// system and a thrown number. Only the file system one has a more exact text; the other two get
// the general one.
TEST_F(BridgeTest, EngineFailuresGoThroughSafeError) {
  Engine engine = recorder_.engine();
  engine.connection_status = [](std::string_view) -> Json { return Json::parse("{not json"); };
  engine.configure_tool = [](std::string_view, std::string_view, std::string_view) -> Json {
    throw std::filesystem::filesystem_error("write", std::make_error_code(std::errc::permission_denied));
  };
  engine.switch_mode = [](std::string_view, std::string_view) -> Json { throw 7; };
  ZephraBridge bridge(std::move(engine), &window_);
  EXPECT_EQ(bridge.get_connection_status("codex"),
            failed(GENERIC_ERROR_TEXT, "unexpected"));
  EXPECT_EQ(bridge.apply_connection("codex", "k", "m"),
            failed(PERMISSION_DENIED_TEXT, "permission"));
  EXPECT_EQ(bridge.switch_connection_mode("codex", "api"),
            failed(GENERIC_ERROR_TEXT, "unexpected"));
  // Both failed writes, including the one that threw a number, must have given the lock back.
  EXPECT_FALSE(bridge.is_busy());
}

// The operations that let the user see, test and undo: results wrapped like
// the seven, failures with their code, and a tool this system cannot run
// refused before its key is validated.
TEST_F(BridgeTest, TestBackupsAndFolderOperations) {
  ZephraBridge bridge(recorder_.engine(), &window_);
  EXPECT_EQ(bridge.call("test_connection", Json::array({"codex"})),
            (Json{{"ok", true}, {"test", {{"tool", "codex"}, {"model", "m"}, {"first_event_ms", 3}, {"duration_ms", 9}}}}));
  EXPECT_EQ(bridge.test_connection("claude-code"),
            failed("O teste não terminou a tempo.", "test_timeout"));
  const Json listed = bridge.call("list_backups", Json::array({"codex"}));
  // Read from the answer rather than written out, because it comes from a hash; the comparison
  // below then checks only its place and the rest of the row.
  const std::string short_id = listed["backups"][0]["short_id"].get<std::string>();
  EXPECT_EQ(listed, (Json{{"ok", true},
                          {"folder", "/x"},
                          {"backups", Json::array({Json{{"id", "config.toml.bak-zephra-1"}, {"short_id", short_id}}})}}));
  // The dot marks "a.1" as a full name, so it goes to the engine as it is. The record at the end
  // confirms it: "backups:codex" appears once, for the listing itself, and not again for the diff
  // or the restore.
  EXPECT_EQ(bridge.call("diff_backup", Json::array({"codex", "a.1"}))["diff"]["id"], "a.1");
  EXPECT_EQ(bridge.call("restore_backup", Json::array({"codex", "b.2"})),
            (Json{{"ok", true}, {"details", {{"tool", "codex"}, {"id", "b.2"}, {"changed", true}}}}));
  EXPECT_EQ(bridge.call("restore_backup", Json::array({"codex"})),
            failed("Não encontrada.", "not_found"));
  EXPECT_FALSE(bridge.is_busy());
  EXPECT_EQ(bridge.call("open_backup_folder", Json::array({"codex"})), (Json{{"ok", true}}));
  EXPECT_EQ(bridge.open_backup_folder("claude-code"), (Json{{"ok", false}}));
  // Refused by the bridge before the engine is asked, so no "folder:" call for it appears in the
  // record.
  EXPECT_EQ(bridge.open_backup_folder("../etc")["code"], "unsupported_tool");
  EXPECT_EQ(recorder_.calls, (Names{"test:codex", "test:claude-code", "backups:codex", "diff:codex:a.1",
                                    "restore:codex:b.2", "restore:codex:", "folder:codex", "folder:claude-code"}));

  // A tool this system cannot run is refused before its key is validated,
  // and neither validated nor tested at all.
  recorder_.calls.clear();
  EXPECT_EQ(bridge.apply_connection("claude-desktop", "zp_test_abc", "m"),
            failed("Requer outro sistema.", "unavailable"));
  EXPECT_EQ(bridge.validate_key("zp_test_abc", "claude-desktop"), failed("Requer outro sistema.", "unavailable"));
  EXPECT_EQ(bridge.test_connection("claude-desktop"), failed("Requer outro sistema.", "unavailable"));
  EXPECT_TRUE(recorder_.calls.empty());
}

// Each backup gets a short id of easy letters and digits, the same in every
// listing; restore and diff take it (any letter case) in place of the name.
TEST_F(BridgeTest, BackupsHaveShortIdsThatRestoreTakes) {
  Engine engine = recorder_.engine();
  engine.list_backups = [](std::string_view) {
    Json backups = Json::array();
    // Forty names that differ only in their last digits, the usual case of backups made one after
    // another. The extra "size" member shows where the short id is inserted.
    for (int i = 0; i < 40; ++i) backups.push_back(Json{{"id", "config.toml.bak-zephra-17650000000" + std::to_string(i)}, {"size", i}});
    return Json{{"folder", "/x"}, {"backups", backups}};
  };
  ZephraBridge bridge(std::move(engine), &window_);
  const Json first = bridge.list_backups("codex"), again = bridge.list_backups("codex");
  EXPECT_EQ(first, again);
  std::set<std::string> seen;
  for (const Json& b : first["backups"]) {
    EXPECT_EQ(member_names(b), (Names{"id", "short_id", "size"}));
    const std::string id = b["short_id"].get<std::string>();
    // Four characters must be enough for this list: the length grows only when two names share a
    // short id.
    EXPECT_EQ(id.size(), 4u) << id;
    EXPECT_EQ(id.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
  const Json& chosen = first["backups"][7];
  std::string upper = chosen["short_id"].get<std::string>();
  // toupper takes the value of an unsigned char; a negative char would be outside its range.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  recorder_.calls.clear();
  EXPECT_EQ(bridge.restore_backup("codex", upper)["details"]["id"], chosen["id"]);
  EXPECT_EQ(bridge.diff_backup("codex", chosen["short_id"].get<std::string>())["diff"]["id"], chosen["id"]);
  // The full name still works; an id that is neither is passed on as it is.
  EXPECT_EQ(bridge.restore_backup("codex", chosen["id"].get<std::string>())["details"]["id"], chosen["id"]);
  // Has the form of a short id but belongs to none of the forty, so the bridge passes it on and
  // leaves the refusal to the engine.
  EXPECT_EQ(bridge.restore_backup("codex", "zzzz")["details"]["id"], "zzzz");
}

// Every failure code the program gives has a kind: a title that names the
// cause, and no retry for a key that trying again cannot fix.
TEST(FailureKinds, EveryCodeHasATitleAndKeyFailuresOfferNoRetry) {
  std::set<std::string_view> codes;
  for (const FailureKind& kind : failure_kinds()) {
    // insert answers false for a code already seen, so a kind listed twice is reported here.
    EXPECT_TRUE(codes.insert(kind.code).second) << kind.code;
    EXPECT_FALSE(kind.title.empty()) << kind.code;
    // A title stands as a heading without a full stop, while a next step is a sentence and ends
    // with one.
    EXPECT_EQ(kind.title.back() == '.', false) << kind.code;
    if (!kind.next_step.empty()) EXPECT_EQ(kind.next_step.back(), '.') << kind.code;
  }
  for (const char* code : {"usage", "busy", "unsupported_tool", "unknown_mode", "unavailable", "missing_library",
                           "unexpected", "key_format", "invalid_key", "key_expired", "quota_exceeded",
                           "ip_restricted", "rate_limited", "no_models", "no_claude_models", "model_unavailable",
                           "model_refused", "gateway_error", "gateway_answer", "certificate", "network",
                           "invalid_file", "refused", "permission", "file", "not_connected", "no_previous",
                           "other_provider", "restore_failed", "not_found", "invalid_backup", "not_text",
                           "test_not_gateway", "test_key_format", "test_key", "test_refused", "test_http",
                           "test_stream", "test_timeout", "test_certificate", "test_network", "unknown_link"})
    EXPECT_TRUE(codes.count(code)) << code;
  for (const char* code : {"key_format", "invalid_key", "key_expired", "quota_exceeded", "test_key_format",
                           "test_key", "no_models", "missing_library"})
    EXPECT_FALSE(failure_kind(code).retry) << code;
  for (const char* code : {"network", "certificate", "gateway_error", "gateway_answer", "rate_limited", "test_network"})
    EXPECT_TRUE(failure_kind(code).retry) << code;
  // The gateway answered: the line says so, and the network is not blamed.
  for (const char* code : {"rate_limited", "gateway_error", "gateway_answer", "no_models"})
    EXPECT_NE(failure_kind(code).cause.find("respondeu"), std::string_view::npos) << code;
  // An unknown code falls back to the "unexpected" kind, so a failure with a mistyped code still
  // has a title to show.
  EXPECT_EQ(failure_kind("no-such-code").code, "unexpected");
  EXPECT_EQ(member_names(failure_result("x", "network")),
            (Names{"ok", "error", "code", "title", "cause", "next_step", "retry"}));
  EXPECT_EQ(failure_result("x", "refused")["next_step"], nullptr);
}

// Makes the text with _safe_error and then the code, in the order the bridge uses, so the rows
// also catch a text that no longer matches the comparisons in _failure_code.
TEST(FailureCode, ByCarriedCodeThenByKind) {
  auto code_of = [](std::exception_ptr e) { return _failure_code(e, _safe_error(e)); };
  struct Row {
    std::exception_ptr failure;
    const char* code;
  };
  // The rows with a carried code come out with it: the same InvalidKeyError type gives
  // "invalid_key" when plain and "key_expired" when coded. Plain ZephraEngineError rows are told
  // apart by their text alone, and "refused" is what remains when no text matches.
  const Row rows[] = {
      {std::make_exception_ptr(Coded<NetworkError>("test_http", "x")), "test_http"},
      {std::make_exception_ptr(InvalidKeyError("x")), "invalid_key"},
      {std::make_exception_ptr(InvalidKeyError(std::string(INVALID_KEY_FORMAT_TEXT))), "key_format"},
      {std::make_exception_ptr(Coded<InvalidKeyError>("key_expired", "x")), "key_expired"},
      {std::make_exception_ptr(NetworkError("x")), "network"},
      {std::make_exception_ptr(ZephraEngineError(std::string(UNSUPPORTED_TOOL_TEXT))), "unsupported_tool"},
      {std::make_exception_ptr(ZephraEngineError("Ferramenta desconhecida.")), "unsupported_tool"},
      {std::make_exception_ptr(ZephraEngineError("Modo de conexão desconhecido.")), "unknown_mode"},
      {std::make_exception_ptr(ZephraEngineError("Outra coisa.")), "refused"},
      {std::make_exception_ptr(ZephraEngineError(
           "O arquivo TOML existente é inválido (linha 1, coluna 12). Ele foi preservado; corrija a configuração "
           "antes de conectar.")),
       "invalid_file"},
      {std::make_exception_ptr(ZephraEngineError(
           "A configuração existente contém JSON inválido. Corrija esse arquivo antes de conectar; ele foi preservado.")),
       "invalid_file"},
      {std::make_exception_ptr(std::filesystem::filesystem_error(
           "w", std::make_error_code(std::errc::permission_denied))),
       "permission"},
      {std::make_exception_ptr(std::filesystem::filesystem_error("w", std::make_error_code(std::errc::no_space_on_device))),
       "file"},
      {std::make_exception_ptr(MalformedDataError("x")), "unexpected"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(code_of(rows[i].failure), rows[i].code) << i;
}

// E is deduced by value, so the exception keeps its exact type. Passing it as a std::exception
// reference would slice it, and the rows below could no longer tell the types apart.
template <typename E>
std::exception_ptr thrown(E failure) {
  return std::make_exception_ptr(std::move(failure));
}

// The text is cut off after the comma, so the parser throws an exception of its own, which is kept
// for the table instead of building one by hand.
std::exception_ptr caught_json_failure() {
  try {
    Json value = Json::parse("[1,");
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Checks which text each type of exception gives. The engine's own errors show their message;
// refused permission and other system errors get fixed texts; the rest, even a thrown number or a
// null pointer, gets the general text, so "boom" is not shown.
TEST(SafeError, FirstMatchingRowWins) {
  namespace fs = std::filesystem;
  using std::errc;
  struct Row {
    std::exception_ptr failure;
    std::string expected;
  };
  const std::string permission(PERMISSION_DENIED_TEXT), file(FILE_ERROR_TEXT), generic(GENERIC_ERROR_TEXT);
  // Permission is tried with different error categories and both EACCES and EPERM, because the
  // standard library may report either. ios_base::failure is a system_error in modern libraries
  // and counts as a file error.
  const Row rows[] = {
      {thrown(ZephraEngineError("Texto próprio.")), "Texto próprio."},
      {thrown(InvalidKeyError("Chave recusada.")), "Chave recusada."},
      {thrown(NetworkError("Sem rede. Código: TEMPO.")), "Sem rede. Código: TEMPO."},
      {thrown(fs::filesystem_error("rename", std::make_error_code(errc::permission_denied))), permission},
      {thrown(std::system_error(EACCES, std::generic_category())), permission},
#ifdef _WIN32
      // The system's category holds Win32 codes there: ERROR_ACCESS_DENIED.
      {thrown(std::system_error(5, std::system_category())), permission},
#else
      {thrown(std::system_error(EPERM, std::system_category())), permission},
#endif
      {thrown(fs::filesystem_error("rename", std::make_error_code(errc::no_space_on_device))), file},
      {thrown(fs::filesystem_error("rename", std::make_error_code(errc::directory_not_empty))), file},
      {thrown(std::system_error(ENOENT, std::system_category())), file},
      {thrown(std::ios_base::failure("stream")), file},
      {thrown(MalformedDataError("bad toml")), generic},
      {caught_json_failure(), generic},
      {thrown(std::runtime_error("boom")), generic},
      {thrown(std::bad_alloc()), generic},
      {thrown(42), generic},
      {nullptr, generic},
  };
  // The row's index is printed on failure, since an exception_ptr shows nothing useful.
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(_safe_error(rows[i].failure), rows[i].expected) << i;
}

// Uses an exception thrown by the file system itself instead of a built one, to check that the
// real type and error code are recognised too.
TEST(SafeError, ARealFileSystemRefusal) {
  // Renaming a file onto a non-empty folder fails even for root.
  testing::TempUser user;
  auto folder = user.root() / "folder";
  // The file inside keeps the folder from being empty, so no system can replace it by the rename.
  testing::write_bytes(folder / "inside.txt", "x");
  testing::write_bytes(user.root() / "file.txt", "y");
  try {
    std::filesystem::rename(user.root() / "file.txt", folder);
    FAIL() << "rename succeeded";
  } catch (...) {
    EXPECT_EQ(_safe_error(std::current_exception()), FILE_ERROR_TEXT);
  }
}

}  // namespace
}  // namespace zephra::app
