/*
 * Checks the window host helpers from the outside: tables of inputs and expected values for the
 * parsers, real files in temporary folders for the saved geometry, and a run under node for the
 * message port script. Most tables pass the input as the failure label, so a failing row can be
 * found. Two tests also read the page's own sources, app.css and main.js, so that colours and
 * function names shared with the page cannot drift apart unnoticed. Expected geometries are
 * compared through expect_geometry.
 */
#include "app/window_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/bridge.h"
#include "core/constants.h"
#include "platform/fs.h"
#include "testing/test_env.h"

namespace zephra::app {
namespace {
namespace fs = std::filesystem;

// Compares x and y only where a position is expected, since without has_position they carry no
// meaning. The checks are EXPECTs, so one call reports all the members that differ.
void expect_geometry(const WindowGeometry& got, const WindowGeometry& want, const std::string& what) {
  EXPECT_EQ(got.width, want.width) << what;
  EXPECT_EQ(got.height, want.height) << what;
  EXPECT_EQ(got.has_position, want.has_position) << what;
  if (want.has_position) {
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
  }
  EXPECT_EQ(got.maximized, want.maximized) << what;
  EXPECT_DOUBLE_EQ(got.zoom, want.zoom) << what;
}

TEST(WindowBackground, IsThePagesOwnColour) {
  EXPECT_EQ(background_color("dark"), (RgbColor{0x08, 0x09, 0x0a}));
  EXPECT_EQ(background_color("light"), (RgbColor{0xee, 0xf1, 0xf4}));
  // An unknown theme has to fall to dark, the same rule theme_script follows.
  EXPECT_EQ(background_color(""), background_color("dark"));
  // The page paints the same colours (ui/css/app.css).
  std::ifstream css_file(testing::source_dir() / "ui" / "css" / "app.css");
  std::stringstream css;
  // If the stylesheet cannot be opened the text stays empty and the searches below fail, so a
  // moved file is noticed too.
  css << css_file.rdbuf();
  // A plain text search, sensitive to case: the stylesheet must spell the colours exactly as the
  // constants do, in lowercase hex.
  for (const char* colour : {DARK_BACKGROUND, LIGHT_BACKGROUND}) EXPECT_NE(css.str().find(colour), std::string::npos) << colour;
}

TEST(WindowGeometryText, RoundTripsWhatTheWindowRemembers) {
  // Every member is set to something other than its default, so one that is lost in writing or
  // reading comes back as the default and shows up.
  WindowGeometry g;
  g.width = 1280;
  g.height = 900;
  g.x = -1900;  // a monitor left of the primary one
  g.y = 40;
  g.has_position = true;
  g.maximized = true;
  g.zoom = 1.25;
  expect_geometry(parse_window_geometry(window_geometry_text(g)), g, "round trip");
  // Without a position none is written, and none comes back.
  WindowGeometry unplaced;
  unplaced.width = 900;
  const std::string text = window_geometry_text(unplaced);
  // The search includes the quotes, so it looks for the member name and not for a stray letter x.
  EXPECT_EQ(text.find("\"x\""), std::string::npos) << text;
  expect_geometry(parse_window_geometry(text), unplaced, "no position");
}

// Each member that cannot be used keeps its default; the others are kept.
TEST(WindowGeometryText, UnusableMembersFallBackOneByOne) {
  struct Case {
    const char* text;
    WindowGeometry want;
  };
  // Starts from the defaults and applies one change, so a row states just the members expected to
  // survive the parse.
  auto with = [](auto change) {
    WindowGeometry g;
    change(g);
    return g;
  };
  // The rows cover text that does not parse, JSON that is not an object, wrong kinds, and values
  // on either side of a bound. 1e300 is a finite number, so it is the range check that must stop
  // it before the cast to int. Zoom 0.8 lies exactly on the lower bound and is kept, while zoom 5
  // goes back to 1.0 and not to 2.0. With width 1200 and height 590 the width is kept and the
  // height becomes 840.
  const Case cases[] = {
      {"", WindowGeometry{}},
      {"not json", WindowGeometry{}},
      {"[1060, 840]", WindowGeometry{}},
      {R"({"width": 700, "height": 590})", WindowGeometry{}},  // below the minimum
      {R"({"width": 20000, "height": 1e300})", WindowGeometry{}},
      {R"({"width": "1200", "height": null})", WindowGeometry{}},
      {R"({"width": 1200, "height": 590})", with([](WindowGeometry& g) { g.width = 1200; })},
      {R"({"zoom": 5})", WindowGeometry{}},
      {R"({"zoom": 0.8})", with([](WindowGeometry& g) { g.zoom = 0.8; })},
      {R"({"x": 10})", WindowGeometry{}},  // half a position is none
      {R"({"x": 10.5, "y": 20})", WindowGeometry{}},
      {R"({"x": 99999999999, "y": 20})", WindowGeometry{}},
      {R"({"x": 10, "y": -20})", with([](WindowGeometry& g) {
         g.x = 10;
         g.y = -20;
         g.has_position = true;
       })},
      {R"({"maximized": "true"})", WindowGeometry{}},
      {R"({"maximized": true})", with([](WindowGeometry& g) { g.maximized = true; })},
  };
  for (const Case& c : cases) expect_geometry(parse_window_geometry(c.text), c.want, c.text);
}

TEST(WindowGeometryFile, SavedOwnerOnlyAndReadBack) {
  const fs::path dir = testing::make_temp_dir("zephra-geometry-");
  // Two folder levels are still missing here, so the save below has to create both.
  const fs::path file = dir / "config" / "zephra-ondara" / "window.json";
  EXPECT_EQ(load_window_geometry(file).width, DEFAULT_WIDTH);  // nothing saved yet

  WindowGeometry g;
  g.width = 1111;
  g.zoom = 1.5;
  // An ASSERT, because the checks after it need the file.
  ASSERT_TRUE(save_window_geometry(file, g));
  expect_geometry(load_window_geometry(file), g, "saved");
#ifndef _WIN32
  // The folder must be exactly 0700. For the file just the group and other bits are tested: 0600 &
  // 077 is 0, while 0644 & 077 would leave 044.
  EXPECT_EQ(platform::file_mode(file.parent_path()).value_or(0) & 0777, 0700u);
  EXPECT_EQ(platform::file_mode(file).value_or(0) & 077, 0u);
#endif

  // A folder where the file should be, or a file where the folder should be:
  // nothing is saved, nothing fails, and reading gives the defaults.
  const fs::path blocked = dir / "blocked" / "window.json";
  // Creates a directory named window.json, so the parent folder is fine and it is the write itself
  // that has to fail.
  fs::create_directories(blocked);
  EXPECT_FALSE(save_window_geometry(blocked, g));
  EXPECT_EQ(load_window_geometry(blocked).width, DEFAULT_WIDTH);
  // The unnamed stream is closed at the end of this statement, so "plain" is a finished file when
  // the save tries to use it as a folder.
  std::ofstream(dir / "plain") << "x";
  EXPECT_FALSE(save_window_geometry(dir / "plain" / "window.json", g));
  fs::remove_all(dir);
}

TEST(WindowPosition, UsedOnlyWhenTheTitleBarLandsOnAScreen) {
  // The left monitor spans x from -1280 up to 0 and the main one from 0 up to 1920; they also
  // differ in height.
  const std::vector<ScreenArea> two_monitors = {{0, 0, 1920, 1040}, {-1280, 0, 1280, 984}};
  struct Case {
    int x, y;
    bool has_position;
    bool visible;
  };
  // The tested point is 64 right of and 16 below the window's corner. At x = 1900 it falls on
  // 1964, past the edge at 1920; at y = 1030 it falls on 1046, past 1040. At x = -64 it is exactly
  // 0, which neither monitor accepts: the left one ends before 0 and the main one starts after it.
  // For y, -16 gives 0 and is accepted, -17 gives -1 and is not.
  const Case cases[] = {
      {100, 100, true, true},    {-1200, 10, true, true},  // on the left monitor
      {1900, 100, true, false},                            // title bar beyond the right edge
      {-64, 100, true, false},   {100, -16, true, true},    {100, -17, true, false},
      {100, 1030, true, false},  {5000, 5000, true, false}, {100, 100, false, false},
  };
  for (const Case& c : cases) {
    WindowGeometry g;
    g.x = c.x;
    g.y = c.y;
    g.has_position = c.has_position;
    EXPECT_EQ(position_visible(g, two_monitors), c.visible) << c.x << "," << c.y;
  }
  WindowGeometry placed;
  placed.has_position = true;
  placed.x = placed.y = 100;
  // With no work areas at all, even a remembered position is refused.
  EXPECT_FALSE(position_visible(placed, {}));
}

TEST(WindowZoom, StaysBetweenItsLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Finite levels outside the range move to the nearest limit, but both infinities and NaN give
  // 1.0.
  const std::pair<double, double> levels[] = {{1.0, 1.0}, {1.25, 1.25}, {0.5, MIN_ZOOM}, {3.0, MAX_ZOOM},
                                              {nan, 1.0}, {inf, 1.0},   {-inf, 1.0}};
  for (const auto& [level, want] : levels) EXPECT_DOUBLE_EQ(clamp_zoom(level), want) << level;

  // 7 is a number and is clamped to 2.0. The text "1.5", an empty array, null and an object with a
  // "0" key hold no usable first number, so they give 1.0.
  const std::pair<Json, double> arguments[] = {
      {Json::array({1.5}), 1.5}, {Json::array({7}), MAX_ZOOM}, {Json::array({"1.5"}), 1.0},
      {Json::array(), 1.0},      {nullptr, 1.0},                {Json::object({{"0", 1.5}}), 1.0}};
  for (const auto& [args, want] : arguments) EXPECT_DOUBLE_EQ(zoom_argument(args), want) << args.dump();
  EXPECT_EQ(zoom_answer(1.5).dump(), R"({"zoom":1.5})");
}

TEST(WindowEdges, NamedAsThePageNamesThem) {
  const std::pair<const char*, WindowEdge> edges[] = {
      {"n", WindowEdge::north},       {"s", WindowEdge::south},       {"w", WindowEdge::west},
      {"e", WindowEdge::east},        {"nw", WindowEdge::north_west}, {"ne", WindowEdge::north_east},
      {"sw", WindowEdge::south_west}, {"se", WindowEdge::south_east}};
  // Each name goes through the direct lookup and through edge_argument, which must agree.
  for (const auto& [name, edge] : edges) {
    EXPECT_EQ(window_edge(name), edge) << name;
    EXPECT_EQ(edge_argument(Json::array({name})), edge) << name;
  }
  // Near misses: the match is on the whole name and on case, so a longer word, a capital or a
  // trailing space gives no edge.
  for (const char* name : {"", "N", "north", "sen", "s "}) EXPECT_FALSE(window_edge(name)) << name;
  EXPECT_FALSE(edge_argument(Json::array({1})));
  EXPECT_FALSE(edge_argument(nullptr));
}

TEST(PageCalls, AnyMessageBecomesACallOrNone) {
  struct Case {
    const char* message;
    Json id;
    const char* op;
    Json args;
  };
  // A null id in the expected column means the message had none that can be echoed, as with "7",
  // 1.5 and the thirty-digit number; that last row still keeps its op. Arguments pass through
  // whatever their kind, here even an object. The array, the cut-off object and the empty text
  // give a call with an empty op.
  const Case cases[] = {
      {R"({"id": 7, "op": "validate_key", "args": ["zp_test_x", "codex"]})", 7, "validate_key",
       Json::array({"zp_test_x", "codex"})},
      {R"({"op": "get_connection_status", "args": ["codex"]})", nullptr, "get_connection_status",
       Json::array({"codex"})},
      {R"({"id": "7", "op": "close_window"})", nullptr, "close_window", nullptr},
      {R"({"id": 1.5, "op": 3, "args": {"a": 1}})", nullptr, "", Json::object({{"a", 1}})},
      {R"({"id": 123456789012345678901234567890, "op": "x"})", nullptr, "x", nullptr},
      {"[1, 2]", nullptr, "", nullptr},
      {"{\"op\": \"validate_key\"", nullptr, "", nullptr},
      {"", nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    const PageCall call = parse_page_call(c.message);
    EXPECT_EQ(call.id, c.id) << c.message;
    EXPECT_EQ(call.op, c.op) << c.message;
    EXPECT_EQ(call.args, c.args) << c.message;
  }
}

TEST(PageCalls, AnswersKeepTheirIdAndSurviveBadText) {
  Json answer = Json::object();
  answer["ok"] = false;
  // The bytes 0xff and 0xfe cannot occur in valid UTF-8, so a strict dump of this answer would
  // throw.
  answer["error"] = std::string("arquivo \xff\xfe inválido");
  // That the reply parses again shows the bad bytes did not spoil the JSON. The check below looks
  // at the text after them, not at what stands in their place.
  const Json reply = parse_json(page_reply_text(12, answer));
  EXPECT_EQ(reply["id"], 12);
  EXPECT_EQ(reply["answer"]["ok"], false);
  EXPECT_NE(reply["answer"]["error"].get<std::string>().find("inválido"), std::string::npos);
  // Null values are written out as members, not omitted.
  EXPECT_EQ(parse_json(page_reply_text(nullptr, nullptr)), parse_json(R"({"id": null, "answer": null})"));
}

TEST(PageCalls, HostOperationsAreNotTheBridges) {
  const std::pair<const char*, HostOperation> ops[] = {{"start_drag", HostOperation::start_drag},
                                                       {"start_resize", HostOperation::start_resize},
                                                       {"toggle_maximize", HostOperation::toggle_maximize},
                                                       {"set_zoom", HostOperation::set_zoom},
                                                       {"gateway_root", HostOperation::gateway_root},
                                                       {"", HostOperation::none},
                                                       {"Start_drag", HostOperation::none}};
  for (const auto& [name, op] : ops) EXPECT_EQ(host_operation(name), op) << name;
  // The two sets of names must stay apart: a bridge operation that host_operation recognised would
  // be taken for one of the host's own.
  for (std::string_view bridge_op : BRIDGE_OPERATIONS) EXPECT_EQ(host_operation(bridge_op), HostOperation::none);
}

TEST(PageHostInfo, TellsThePageWhatItNeedsFromTheStart) {
  testing::TempUser user;
  WindowOptions options;
  options.host_info = Json::object({{"demo", Json::object({{"sandbox", "/tmp/x"}})}});
  WindowGeometry g;
  g.zoom = 1.1;
  g.maximized = true;
  const Json info = page_host_info(options, "light", g);
  // This holds only while Json keeps insertion order. With sorted keys "config_paths" would come
  // before "demo".
  EXPECT_EQ(info.begin().key(), "demo");  // what the caller gave comes first, unchanged
  EXPECT_EQ(info["demo"]["sandbox"], "/tmp/x");
  EXPECT_EQ(info["version"], std::string(ZEPHRA_VERSION));
  EXPECT_EQ(info["theme"], "light");
  EXPECT_DOUBLE_EQ(info["window"]["zoom"].get<double>(), 1.1);
  EXPECT_EQ(info["window"]["maximized"], true);
  // The sizes are asserted as well as the entries, so an extra link would fail the test too.
  ASSERT_EQ(info["links"].size(), PUBLIC_LINKS.size());
  for (const auto& [name, url] : PUBLIC_LINKS) EXPECT_EQ(info["links"][std::string(name)], std::string(url));
  // page_host_info leaves out a tool whose path cannot be found, so a count of 3 also shows that
  // no path failed.
  ASSERT_EQ(info["config_paths"].size(), 3u);
  EXPECT_NE(info["config_paths"]["codex"].get<std::string>().find(".codex"), std::string::npos);

  const std::string script = host_info_script(info);
  const std::string head = "window.ZEPHRA_HOST = Object.freeze(", tail = ");";
  // rfind with position 0 matches at the very start or not at all, which makes it a starts-with
  // test.
  ASSERT_EQ(script.rfind(head, 0), 0u) << script;
  ASSERT_EQ(script.substr(script.size() - tail.size()), tail);
  // Cutting off the head and the closing ");" must leave pure JSON equal to what went in.
  EXPECT_EQ(parse_json(script.substr(head.size(), script.size() - head.size() - tail.size())), info);
}

TEST(PageScripts, NameTheFunctionsThePageDefines) {
  EXPECT_EQ(theme_script("light"), "window.zephraSetTheme && window.zephraSetTheme('light');");
  EXPECT_EQ(theme_script("dark"), "window.zephraSetTheme && window.zephraSetTheme('dark');");
  EXPECT_EQ(theme_script("anything"), theme_script("dark"));
  EXPECT_NE(window_state_script(true).find("maximized: true"), std::string::npos);
  EXPECT_NE(window_state_script(false).find("maximized: false"), std::string::npos);
  // The page defines exactly these (ui/js/main.js).
  std::ifstream main_js(testing::source_dir() / "ui" / "js" / "main.js");
  std::stringstream page;
  page << main_js.rdbuf();
  // The names include " =", so the search finds the place where the page assigns the function and
  // not a mere call. An unreadable main.js gives empty text and fails here.
  for (const char* name : {"window.zephraSetTheme =", "window.zephraWindowState =", "window.zephraCloseRefused ="})
    EXPECT_NE(page.str().find(name), std::string::npos) << name;
  EXPECT_NE(std::string(CLOSE_REFUSED_SCRIPT).find("window.zephraCloseRefused()"), std::string::npos);
}

// The message-port script, run by node against a stand-in of WebView2's
// chrome.webview: promises settle by id, in any order, once.
TEST(MessagePortBridge, GivesThePageThePromiseHandlerItUses) {
  // The shell returns a non-zero status when node cannot be started, and the test is then skipped,
  // not failed.
  if (std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node is not installed (scripts/setup.sh installs it)";
  const fs::path dir = testing::make_temp_dir("zephra-port-");
  // Both scripts are written through unnamed streams, which are closed at the end of their
  // statements, so node reads complete files.
  std::ofstream(dir / "bridge.js") << MESSAGE_PORT_BRIDGE_SCRIPT;
  // run() evaluates the bridge script against a made-up window. The fake port stores a JSON copy
  // of what is posted and throws for the op "boom". Three calls are left open, then replies that
  // must be ignored arrive: an unknown id, plain text, null and an id given as text. Awaiting a
  // resolved promise lets pending callbacks run before settledEarly is read. The real answers then
  // come out of order, 2 before 1, with 1 answered twice and 3 without an answer member.
  std::ofstream(dir / "run.js") << R"js(
const fs = require("fs");
const script = fs.readFileSync(process.argv[2], "utf8");
const run = (window) => { globalThis.window = window; new Function(script)(); return window; };
const results = {};
(async () => {
  const sent = [];
  const listeners = [];
  const port = {
    postMessage: (m) => { if (m.op === "boom") throw new Error("not cloneable"); sent.push(JSON.parse(JSON.stringify(m))); },
    addEventListener: (type, f) => { if (type === "message") listeners.push(f); },
  };
  const w = run({ chrome: { webview: port } });
  const deliver = (data) => listeners.forEach((f) => f({ data }));
  const handler = w.webkit.messageHandlers.zephra;
  const a = handler.postMessage({ op: "validate_key", args: ["zp_test_x", "codex"] });
  const b = handler.postMessage({ op: "get_connection_status", args: "codex" });
  const c = handler.postMessage(null);
  let rejected = false;
  try { await handler.postMessage({ op: "boom", args: [] }); } catch (e) { rejected = true; }
  let settledEarly = false;
  a.then(() => { settledEarly = true; });
  deliver({ id: 99, answer: "nobody asked" });
  deliver("text");
  deliver(null);
  deliver({ id: "1", answer: "id as text" });
  await Promise.resolve();
  results.unansweredStillPending = !settledEarly;
  deliver({ id: sent[1].id, answer: { ok: true, connection: { tool: "codex" } } });
  deliver({ id: sent[0].id, answer: { ok: false, error: "Chave inválida" } });
  deliver({ id: sent[0].id, answer: "second answer" });
  deliver({ id: sent[2].id });
  results.sent = sent;
  results.answers = [await a, await b, await c];
  results.rejected = rejected;
  results.frozen = Object.isFrozen(w.webkit) && Object.isFrozen(w.webkit.messageHandlers) && Object.isFrozen(handler);
  try { w.webkit = {}; } catch (e) {}
  results.kept = w.webkit.messageHandlers.zephra === handler;
  // WebKitGTK's own handler is never replaced, and without a port nothing is made.
  const own = { messageHandlers: { zephra: {} } };
  results.ownKept = run({ webkit: own, chrome: { webview: port } }).webkit === own;
  results.noPort = run({}).webkit === undefined;
  console.log(JSON.stringify(results));
})().catch((e) => { console.log(JSON.stringify({ failure: String(e) })); });
)js";
  // node puts itself and run.js in argv[0] and argv[1], so bridge.js arrives as argv[2]. The
  // quotes keep paths with spaces in one piece.
  const std::string command = "node \"" + (dir / "run.js").string() + "\" \"" + (dir / "bridge.js").string() +
                              "\" > \"" + (dir / "out.json").string() + "\"";
  // A zero status is not enough: an exception in the async part of run.js is caught and printed as
  // a "failure" member, which is checked once the output is parsed.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(dir / "out.json");
  std::stringstream text;
  text << out.rdbuf();
  const Json results = parse_json(text.str());
  fs::remove_all(dir);

  ASSERT_FALSE(results.contains("failure")) << results.dump();
  // The text "codex" given as args becomes an empty array, and the null message becomes an empty
  // op with no arguments. The "boom" call used id 4 but threw before it was recorded, so it is
  // absent.
  const Json sent = parse_json(R"([
    {"id": 1, "op": "validate_key", "args": ["zp_test_x", "codex"]},
    {"id": 2, "op": "get_connection_status", "args": []},
    {"id": 3, "op": "", "args": []}])");
  EXPECT_EQ(results["sent"], sent);
  EXPECT_EQ(results["unansweredStillPending"], true);
  // The first call keeps its first answer and ignores "second answer"; the third, answered without
  // an answer member, resolves to null.
  EXPECT_EQ(results["answers"], parse_json(R"([{"ok": false, "error": "Chave inválida"},
    {"ok": true, "connection": {"tool": "codex"}}, null])"));
  // An exception thrown while posting must reach the page as a rejected promise, not leave it
  // pending.
  EXPECT_EQ(results["rejected"], true);
  EXPECT_EQ(results["frozen"], true);
  // Assigning to window.webkit must have no effect, since the property is defined as not writable.
  EXPECT_EQ(results["kept"], true);
  EXPECT_EQ(results["ownKept"], true);
  EXPECT_EQ(results["noPort"], true);
}

}  // namespace
}  // namespace zephra::app
