#pragma once
// What every window host (GTK + WebKitGTK on Linux, Win32 + WebView2 on
// Windows) does the same way, kept free of any toolkit so that it is tested
// on every platform: the window's measures, the size and position remembered
// between runs, the page's calls and the host's answers, what the page is
// told at start and later.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/window.h"
#include "core/json.h"

namespace zephra::app {

inline constexpr const char* WINDOW_TITLE = "Zephra Ondara — Conexão automática";
inline constexpr const char* DARK_BACKGROUND = "#08090a";
inline constexpr const char* LIGHT_BACKGROUND = "#eef1f4";
// Logical pixels (device-independent on Windows).
inline constexpr int DEFAULT_WIDTH = 1060, DEFAULT_HEIGHT = 840, MIN_WIDTH = 780, MIN_HEIGHT = 600;
inline constexpr double MIN_ZOOM = 0.8, MAX_ZOOM = 2.0;

// The window's colour before the page paints, after the theme ("light" or
// "dark"; anything else is dark, the page's own look).
struct RgbColor {
  unsigned char red = 0, green = 0, blue = 0;
  bool operator==(const RgbColor&) const = default;
};
RgbColor background_color(std::string_view theme);

// Size, position, maximised state and page zoom, kept per user between runs
// in window.json. Width and height are logical pixels; the position is in the
// toolkit's screen coordinates.
struct WindowGeometry {
  int width = DEFAULT_WIDTH, height = DEFAULT_HEIGHT;
  int x = 0, y = 0;
  bool has_position = false;
  bool maximized = false;
  double zoom = 1.0;
};

// The text of window.json and back. A member that is missing, of the wrong
// kind or out of range keeps its default; damaged text gives the defaults.
WindowGeometry parse_window_geometry(std::string_view text);
std::string window_geometry_text(const WindowGeometry& geometry);
// The file's geometry; the defaults when it is missing or unreadable.
WindowGeometry load_window_geometry(const std::filesystem::path& file);
// Writes it in one atomic step, the folder created owner-only. False when it
// could not be written: a remembered size is not worth a failure.
bool save_window_geometry(const std::filesystem::path& file, const WindowGeometry& geometry);

// A rectangle of the screen where windows go (a monitor's work area).
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};
// A remembered position is used only when the window's title bar still lands
// on one of the work areas.
bool position_visible(const WindowGeometry& geometry, const std::vector<ScreenArea>& work_areas);

// Page zoom stays between 80 % and 200 %; anything that is not a finite
// number is 100 %.
double clamp_zoom(double level);

// The window's edges, as the page names them for a resize ("n", "se", ...).
enum class WindowEdge { north, south, west, east, north_west, north_east, south_west, south_east };
std::optional<WindowEdge> window_edge(std::string_view name);

// One call of the page: {"op": name, "args": [...]}, with "id" where the host
// must match the answer to the call itself (the WebView2 message port).
struct PageCall {
  Json id;  // null when absent or not an integer
  std::string op;  // empty when absent or not text
  Json args;  // as sent (the bridge copes with any value)
};
// Never throws: text that is not JSON gives a call without an operation.
PageCall parse_page_call(std::string_view message);
PageCall page_call_from(const Json& message);

// An answer as JSON text; invalid UTF-8 (from a file name) is replaced rather
// than failing.
std::string answer_text(const Json& answer);
// {"id": id, "answer": answer}: an answer through the message port.
std::string page_reply_text(const Json& id, const Json& answer);

// The host's own operations besides the bridge's: the frameless window's
// gestures, the zoom and the gateway root for an error's details.
enum class HostOperation { none, start_drag, start_resize, toggle_maximize, set_zoom, gateway_root };
HostOperation host_operation(std::string_view op);
// set_zoom's level from its arguments, clamped; 100 % without a number.
double zoom_argument(const Json& args);
// start_resize's edge from its arguments.
std::optional<WindowEdge> edge_argument(const Json& args);
// {"zoom": level} and {"root": the gateway root in use}.
Json zoom_answer(double level);
Json gateway_root_answer();

// What the page needs from the start, besides the demo's banner: version,
// theme ("light"/"dark"), the window's zoom and state, the public links and
// each tool's configuration path.
Json page_host_info(const WindowOptions& options, std::string_view theme, const WindowGeometry& geometry);
// The script that publishes it, before the page's own scripts run.
std::string host_info_script(const Json& info);

// What the host tells the page later.
std::string theme_script(std::string_view theme);
std::string window_state_script(bool maximized);
inline constexpr const char* CLOSE_REFUSED_SCRIPT = "window.zephraCloseRefused && window.zephraCloseRefused();";

// The page reaches the host through window.webkit.messageHandlers.zephra
// .postMessage({op, args}), answered by a promise (WebKitGTK's own message
// handler with replies). On a web view whose only channel is a message port
// without replies (WebView2's chrome.webview), this script, run before the
// page's own, gives the page that same object: each call carries an id, and
// the host's {"id", "answer"} message settles the matching promise.
extern const std::string_view MESSAGE_PORT_BRIDGE_SCRIPT;

}  // namespace zephra::app
