/*
 * Turns loose input, the saved window file and the page's messages, into typed values, and host
 * state back into JSON or script text. Members are looked up through member_or_null, checked for
 * kind and range, and given a default where they do not fit. A page call goes through
 * parse_page_call to a name and raw arguments, which host_operation and the argument readers
 * interpret. Its id travels back through page_reply_text to the promise held by the message port
 * script.
 */
#include "app/window_host.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/bridge.h"
#include "core/constants.h"
#include "core/files.h"
#include "core/gateway_roots.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "platform/fs.h"

namespace zephra::app {

namespace {

constexpr std::uintmax_t MAX_GEOMETRY_FILE = 64 * 1024;
// Inclusive upper bound for a saved width or height. A larger value is not cut down to it: 20000
// gives the default side.
constexpr int MAX_SIDE = 16384;

}  // namespace

RgbColor background_color(std::string_view theme) {
  const std::string_view hex = theme == "light" ? LIGHT_BACKGROUND : DARK_BACKGROUND;  // "#rrggbb"
  auto channel = [hex](std::size_t at) {
    // Setting bit 0x20 folds A-F onto a-f, so "ee" gives 14 * 16 + 14 = 238 in either case. There
    // is no check for other characters, so the background constants must stay seven characters of
    // the form "#rrggbb".
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    return static_cast<unsigned char>(digit(hex[at]) * 16 + digit(hex[at + 1]));
  };
  return RgbColor{channel(1), channel(3), channel(5)};
}

WindowGeometry parse_window_geometry(std::string_view text) {
  WindowGeometry g;
  try {
    const Json saved = parse_json(text);
    // Bounds are inclusive and tested on the double, before the caller's cast to int, because
    // converting something like 1e300 to int is undefined. A value outside them takes the
    // fallback, not the nearest bound: width 700 becomes 1060, not 780.
    auto number = [&saved](const char* name, double low, double high, double fallback) {
      const Json& v = member_or_null(saved, name);
      if (!v.is_number()) return fallback;
      const double d = v.get<double>();
      return std::isfinite(d) && d >= low && d <= high ? d : fallback;
    };
    g.width = static_cast<int>(number("width", MIN_WIDTH, MAX_SIDE, DEFAULT_WIDTH));
    g.height = static_cast<int>(number("height", MIN_HEIGHT, MAX_SIDE, DEFAULT_HEIGHT));
    g.zoom = number("zoom", MIN_ZOOM, MAX_ZOOM, 1.0);
    const Json& x = member_or_null(saved, "x");
    const Json& y = member_or_null(saved, "y");
    auto coordinate = [](const Json& v) {
      return v.is_number_integer() && v.get<long long>() >= -1000000 && v.get<long long>() <= 1000000;
    };
    // A position counts only as a pair, so a usable x beside a missing or fractional y leaves
    // has_position false.
    if (coordinate(x) && coordinate(y)) {
      g.x = x.get<int>();
      g.y = y.get<int>();
      g.has_position = true;
    }
    g.maximized = member_or_null(saved, "maximized") == true;
  } catch (...) {
    // Starting afresh also drops members stored before the exception, so a half-read geometry does
    // not get out.
    g = WindowGeometry{};  // a damaged file only costs the remembered size
  }
  return g;
}

std::string window_geometry_text(const WindowGeometry& g) {
  Json saved = Json::object();
  saved["width"] = g.width;
  saved["height"] = g.height;
  // Leaving both members out is what makes parse_window_geometry report no position on the next
  // run.
  if (g.has_position) {
    saved["x"] = g.x;
    saved["y"] = g.y;
  }
  saved["maximized"] = g.maximized;
  saved["zoom"] = g.zoom;
  return saved.dump(2) + "\n";
}

WindowGeometry load_window_geometry(const std::filesystem::path& file) {
  try {
    return parse_window_geometry(platform::read_regular_file(file, MAX_GEOMETRY_FILE));
  } catch (...) {
    return WindowGeometry{};
  }
}

bool save_window_geometry(const std::filesystem::path& file, const WindowGeometry& geometry) {
  try {
    // The folder has to exist before the write, which on a first run it may not.
    platform::create_private_directory(file.parent_path());
    _atomic_write(file, window_geometry_text(geometry));
    return true;
  } catch (...) {
    return false;
  }
}

bool position_visible(const WindowGeometry& g, const std::vector<ScreenArea>& work_areas) {
  if (!g.has_position) return false;
  // A point of the title bar, a little inside the window's corner.
  const long long px = static_cast<long long>(g.x) + 64, py = static_cast<long long>(g.y) + 16;
  return std::any_of(work_areas.begin(), work_areas.end(), [&](const ScreenArea& a) {
    // The left edge is exclusive, the top inclusive, the right and bottom exclusive. On an area
    // starting at 0,0 a window at x = -64 gives px = 0 and is refused, while y = -16 gives py = 0
    // and passes.
    return px > a.x && px < static_cast<long long>(a.x) + a.width && py >= a.y &&
           py < static_cast<long long>(a.y) + a.height;
  });
}

double clamp_zoom(double level) {
  // Must come before std::clamp, which cannot order a NaN. Infinity also ends here as 1.0, not as
  // MAX_ZOOM.
  if (!std::isfinite(level)) return 1.0;
  return std::clamp(level, MIN_ZOOM, MAX_ZOOM);
}

std::optional<WindowEdge> window_edge(std::string_view name) {
  static constexpr std::pair<std::string_view, WindowEdge> EDGES[] = {
      {"n", WindowEdge::north},       {"s", WindowEdge::south},       {"w", WindowEdge::west},
      {"e", WindowEdge::east},        {"nw", WindowEdge::north_west}, {"ne", WindowEdge::north_east},
      {"sw", WindowEdge::south_west}, {"se", WindowEdge::south_east}};
  for (const auto& [text, edge] : EDGES) {
    if (name == text) return edge;
  }
  return std::nullopt;
}

PageCall page_call_from(const Json& message) {
  PageCall call;
  const Json& id = member_or_null(message, "id");
  // Each member is judged alone, so an unusable id such as "7" or 1.5 stays null without costing
  // the call its operation.
  if (id.is_number_integer()) call.id = id;
  const Json& op = member_or_null(message, "op");
  if (op.is_string()) call.op = op.get<std::string>();
  call.args = member_or_null(message, "args");
  return call;
}

PageCall parse_page_call(std::string_view message) {
  try {
    // With as_float an id too long for an integer becomes a floating-point number and is dropped
    // by the integer check, while op and args survive.
    return page_call_from(parse_json(message, BigIntegers::as_float));
  } catch (...) {
    return PageCall{};
  }
}

std::string answer_text(const Json& answer) {
  // Compact, with non-ASCII text left as it is. The replace handler matters because dump otherwise
  // throws on invalid UTF-8.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string page_reply_text(const Json& id, const Json& answer) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["answer"] = answer;
  return answer_text(reply);
}

HostOperation host_operation(std::string_view op) {
  static constexpr std::pair<std::string_view, HostOperation> OPERATIONS[] = {
      {"start_drag", HostOperation::start_drag},
      {"start_resize", HostOperation::start_resize},
      {"toggle_maximize", HostOperation::toggle_maximize},
      {"set_zoom", HostOperation::set_zoom},
      {"gateway_root", HostOperation::gateway_root}};
  for (const auto& [name, operation] : OPERATIONS) {
    if (op == name) return operation;
  }
  return HostOperation::none;
}

double zoom_argument(const Json& args) {
  // The order of the tests matters: args may be any JSON value, and args[0] is valid only on a
  // non-empty array.
  const bool given = args.is_array() && !args.empty() && args[0].is_number();
  return clamp_zoom(given ? args[0].get<double>() : 1.0);
}

std::optional<WindowEdge> edge_argument(const Json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_string()) return std::nullopt;
  return window_edge(args[0].get<std::string>());
}

Json zoom_answer(double level) {
  Json answer = Json::object();
  answer["zoom"] = level;
  return answer;
}

Json gateway_root_answer() {
  Json answer = Json::object();
  answer["root"] = selected_root().base_url;
  return answer;
}

Json page_host_info(const WindowOptions& options, std::string_view theme, const WindowGeometry& geometry) {
  // Works on a copy of the caller's object, to which the members below are added; a caller's
  // member of the same name is overwritten.
  Json info = options.host_info.is_object() ? options.host_info : Json::object();
  info["version"] = std::string(ZEPHRA_VERSION);
  info["theme"] = std::string(theme);
  Json window = Json::object();
  window["zoom"] = geometry.zoom;
  window["maximized"] = geometry.maximized;
  info["window"] = window;
  // Shown to copy when the browser cannot open them.
  Json links = Json::object();
  for (const auto& [name, url] : PUBLIC_LINKS) links[std::string(name)] = std::string(url);
  info["links"] = links;
  // Named on a tool's card when its file cannot be read.
  Json paths = Json::object();
  for (std::string_view tool : SUPPORTED_TOOLS) {
    // The try sits inside the loop, so a tool whose path fails is left out and the others are
    // still listed.
    try {
      paths[std::string(tool)] = native_path_text(config_path_for(tool));
    } catch (...) {
      // No user folder: the card shows the failure text alone.
    }
  }
  info["config_paths"] = paths;
  return info;
}

std::string host_info_script(const Json& info) {
  // JSON text is a valid JavaScript expression, so it is inserted as is. Object.freeze is shallow:
  // nested objects such as window stay changeable.
  return "window.ZEPHRA_HOST = Object.freeze(" + answer_text(info) + ");";
}

std::string theme_script(std::string_view theme) {
  // The theme picks one of two fixed scripts and is not pasted into them. The && guard makes the
  // script do nothing while the page has not defined the function.
  return theme == "light" ? "window.zephraSetTheme && window.zephraSetTheme('light');"
                          : "window.zephraSetTheme && window.zephraSetTheme('dark');";
}

std::string window_state_script(bool maximized) {
  return maximized ? "window.zephraWindowState && window.zephraWindowState({maximized: true});"
                   : "window.zephraWindowState && window.zephraWindowState({maximized: false});";
}

// Does nothing without a port or where window.webkit already exists. The promise is stored under
// its id before posting, so a reply can find it; if posting throws, the entry is removed and the
// promise rejects. A reply removes its entry before settling, so a second one with that id is
// ignored. A missing answer becomes null, an op that is not text becomes "", and args that are not
// an array become [].
const std::string_view MESSAGE_PORT_BRIDGE_SCRIPT = R"js((() => {
  "use strict";
  const port = window.chrome && window.chrome.webview;
  if (!port || window.webkit) return;
  const pending = new Map();
  let next = 1;
  port.addEventListener("message", (event) => {
    const message = event.data;
    if (!message || typeof message !== "object" || !Number.isSafeInteger(message.id)) return;
    const settle = pending.get(message.id);
    if (!settle) return;
    pending.delete(message.id);
    settle(message.answer === undefined ? null : message.answer);
  });
  const zephra = Object.freeze({
    postMessage(message) {
      return new Promise((resolve) => {
        const id = next++;
        const op = message && typeof message.op === "string" ? message.op : "";
        const args = message && Array.isArray(message.args) ? message.args : [];
        pending.set(id, resolve);
        try {
          port.postMessage({ id, op, args });
        } catch (failure) {
          pending.delete(id);
          throw failure;
        }
      });
    },
  });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ zephra }) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

}  // namespace zephra::app
