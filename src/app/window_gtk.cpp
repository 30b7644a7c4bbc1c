// GTK 3 + WebKitGTK host of the page. Page calls arrive on the main thread;
// the bridge's work runs on its own threads (several at once, writes
// serialised by the bridge's lock) and each answer comes back to the main
// thread through g_idle_add. Window operations run on the main thread.
// The host also keeps the window's conventions: resize from the edges,
// maximise, size/position/zoom remembered per user, light or dark look
// following the system.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/bridge.h"
#include "app/window.h"
#include "app/window_host.h"

namespace zephra::app {
namespace {

// The page posts to window.webkit.messageHandlers under this name. The signal detail "::zephra" in
// run_window must spell the same name, or calls never reach on_page_call.
constexpr const char* MESSAGE_HANDLER = "zephra";

// The latest primary button press. GTK starts a move or resize drag from the button, root
// coordinates and timestamp of a real press, and the page's request arrives later, as a script
// message without them.
struct Press {
  guint button = 0;
  gint x_root = 0, y_root = 0;
  guint32 time = 0;
  bool valid = false;
};

// State shared by the signal handlers, which get it as their user data. It lives on run_window's
// stack and owns none of the objects it points to, so no handler may run with it after run_window
// returns.
class GtkHost : public WindowControl {
 public:
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  ZephraBridge* bridge = nullptr;
  std::string page_uri;
  // Calls handed to a worker and not yet answered. run_window reads it after the main loop to
  // decide how to exit.
  std::atomic<int> running_calls{0};
  Press last_press;
  // Loaded before the window is built, kept current by the configure, window-state and zoom
  // handlers, and saved after the main loop.
  WindowGeometry geometry;
  std::string theme;  // "light" or "dark"
  bool page_ready = false;

  void minimize() override { gtk_window_iconify(window); }
  // Destroying the window emits "destroy", which run_window ties to gtk_main_quit, so this also
  // ends the main loop.
  void destroy() override { gtk_widget_destroy(GTK_WIDGET(window)); }

  // Fire and forget: no callback is given, so the script's result or error is dropped. The -1
  // means the text is null-terminated.
  void tell_page(const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
};

// One call on its way through a worker thread. It holds its own references to the reply and the
// context, taken in on_page_call and released in deliver_reply, which also deletes it. The worker
// writes json before queueing the idle callback and the main thread reads it afterwards, so no
// lock is needed.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string json;
  GtkHost* host;
};

// Runs on the main thread as an idle callback, since the JavaScript value and the reply must not
// be touched from the worker.
gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_from_json(pending->context, pending->json.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  pending->host->running_calls.fetch_sub(1);
  delete pending;
  // Removes the idle source; a second run would use the deleted `pending`.
  return G_SOURCE_REMOVE;
}

// Answers while the signal is still being handled, so the borrowed reply and context need no extra
// references.
void reply_now(JSCValue* message, WebKitScriptMessageReply* reply, const Json& answer) {
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), answer_text(answer).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

GdkWindowEdge gdk_edge(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::north: return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::south: return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::west: return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::east: return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::north_west: return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::north_east: return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::south_west: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case WindowEdge::south_east: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  // Reached only by a value outside the enumerators above. Leaving out a default case lets the
  // compiler warn when an edge is added without a mapping.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The page's calls: {"op": name, "args": [...]}. Besides the bridge's seven
// operations the page may drag, resize, maximise and zoom the frameless window.
gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  char* text = jsc_value_to_json(message, 0);
  // A null text is parsed as the JSON literal null, so the parser is not given a null pointer.
  const PageCall call = parse_page_call(text ? text : "null");
  // Freed before `call` is used, so the parsed call must hold its own copies and no pointers into
  // this text.
  g_free(text);
  const std::string& op = call.op;
  const Json& args = call.args;

  switch (host_operation(op)) {
    case HostOperation::start_drag:
      // Without a recorded press there is nothing to drag from, and the request is skipped. It is
      // still answered, so the page's promise settles.
      if (host->last_press.valid)
        gtk_window_begin_move_drag(host->window, static_cast<gint>(host->last_press.button), host->last_press.x_root,
                                   host->last_press.y_root, host->last_press.time);
      reply_now(message, reply, nullptr);
      return TRUE;
    case HostOperation::start_resize:
      // Needs a recognised edge and a recorded press, and does nothing on a maximised window; the
      // answer is the same either way.
      if (const auto edge = edge_argument(args); edge && host->last_press.valid && !gtk_window_is_maximized(host->window))
        gtk_window_begin_resize_drag(host->window, gdk_edge(*edge), static_cast<gint>(host->last_press.button),
                                     host->last_press.x_root, host->last_press.y_root, host->last_press.time);
      reply_now(message, reply, nullptr);
      return TRUE;
    case HostOperation::set_zoom: {
      const double level = zoom_argument(args);
      webkit_web_view_set_zoom_level(host->view, level);
      // Kept so that the level is saved at exit and restored at the next start.
      host->geometry.zoom = level;
      reply_now(message, reply, zoom_answer(level));
      return TRUE;
    }
    case HostOperation::gateway_root:
      // For the "copy details" of an error: which gateway root was in use.
      reply_now(message, reply, gateway_root_answer());
      return TRUE;
    case HostOperation::toggle_maximize:
      // The reply does not carry the new state; the page learns it from on_window_state once the
      // window manager has applied the change.
      if (gtk_window_is_maximized(host->window))
        gtk_window_unmaximize(host->window);
      else
        gtk_window_maximize(host->window);
      reply_now(message, reply, nullptr);
      return TRUE;
    case HostOperation::none:
      break;
  }
  if (ZephraBridge::is_window_operation(op)) {
    // Reply first: close_window may destroy the view.
    reply_now(message, reply, nullptr);
    // Runs here on the main thread, because window operations lead to GTK calls, which the workers
    // below must not make.
    host->bridge->call(op, args);
    return TRUE;
  }

  // The reply and the context are borrowed for the length of this signal, while the answer comes
  // after the handler has returned, so both are referenced here.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}, host};
  // Counted before the thread starts, so the matching decrement in deliver_reply cannot come
  // first.
  host->running_calls.fetch_add(1);
  // Captures copies of op and args, because `call` dies when this handler returns. The thread is
  // detached and nobody joins it; running_calls is the only record that it is still busy.
  std::thread([pending, op = call.op, args = call.args] {
    pending->json = answer_text(pending->host->bridge->call(op, args));
    // g_idle_add may be called from any thread. From here on the main thread may already have
    // deleted `pending`, so the worker must not touch it again.
    g_idle_add(deliver_reply, pending);
  }).detach();
  // TRUE tells WebKit that the message is handled, even though the reply is sent later.
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  // The type test leaves out the extra double- and triple-click events GDK sends, which have types
  // of their own.
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    host->last_press = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time, true};
  }
  return FALSE;  // the page still gets the click
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  // FALSE lets GTK go on and destroy the window, which ends the main loop through "destroy". On
  // refusal the page is told, so that it can react.
  if (host->bridge->request_close()) return FALSE;
  host->tell_page(CLOSE_REFUSED_SCRIPT);
  return TRUE;  // a write is running: the window stays
}

// Only the page itself is shown; links go to the browser through open_link.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // A navigation to the page itself is allowed, a response is left to WebKit's default, and what
  // remains (other navigations and new-window requests) is ignored.
  auto* host = static_cast<GtkHost*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string without_fragment = uri.substr(0, uri.find('#'));
    if (without_fragment == host->page_uri) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // FALSE hands the decision back to WebKit; ignoring responses too would block the page's own
  // load.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Keep the editing entries (copy, paste...) and drop navigation and reload.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Walks a copy of the list, because removing an item changes the menu's own list during the
  // loop. The copy is shallow: g_list_free below releases the nodes and leaves the items to the
  // menu.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        break;
      // Separators end up here as well, since they have no stock editing action.
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // TRUE suppresses the menu, so a click that leaves no entries does not open an empty box.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// Page zoom stays between 80 % and 200 % whoever asks for it.
void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
  const double level = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
  const double kept = clamp_zoom(level);
  // Setting the level notifies again and re-enters this handler. A level of 2.5 is set to 2.0, the
  // second pass finds 2.0 already in range, and the comparison ends the recursion.
  if (kept != level) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), kept);
}

// ---- size and position, remembered per user ----

std::string geometry_file() {
  // Follows XDG_CONFIG_HOME, usually ~/.config. Loading and saving both use this path, so they
  // stay in step.
  return std::string(g_get_user_config_dir()) + "/zephra-ondara/window.json";
}

// One rectangle per monitor, without the space taken by panels and docks. With no display the list
// is empty.
std::vector<ScreenArea> work_areas() {
  std::vector<ScreenArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  // A maximised size is not recorded, so unmaximising after a restart goes back to the last normal
  // size instead of a full-screen one.
  if (!gtk_window_is_maximized(GTK_WINDOW(widget))) {
    gtk_window_get_size(GTK_WINDOW(widget), &host->geometry.width, &host->geometry.height);
    gtk_window_get_position(GTK_WINDOW(widget), &host->geometry.x, &host->geometry.y);
    host->geometry.has_position = true;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  // The event also reports focus, minimising and tiling; changed_mask picks out a real change of
  // the maximised state, so the page is not told again for the others.
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    host->geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    host->tell_page(window_state_script(host->geometry.maximized));
  }
  return FALSE;
}

// ---- light or dark, as the system prefers ----

std::string lower(std::string text) {
  // tolower is undefined for negative values, and bytes above 127 are negative where char is
  // signed, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The desktop's own preference (freedesktop settings portal): 1 dark, 2 light,
// 0 none, -1 unknown. Only asked on a running session bus; never starts one.
int portal_color_scheme() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without an address GLib might try to launch a bus itself, so the function gives up first.
  if (!address || !*address) return -1;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return -1;
  // Blocks the main thread, hence the limit of 300 ms. A timeout, an absent portal and an unknown
  // setting all come back as null and count as unknown.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 300, nullptr, nullptr);
  g_object_unref(bus);
  if (!answer) return -1;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  g_variant_unref(answer);
  // The portal's Read wraps its value in a second variant, so unwrapping repeats until a plain
  // value is left. The inner variant is taken before the outer is released, which keeps the
  // reference counts balanced.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  int scheme = -1;
  // The setting is an unsigned 32-bit number; with another type the result stays -1.
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = static_cast<int>(g_variant_get_uint32(value));
  if (value) g_variant_unref(value);
  return scheme;
}

// Asks the sources in order of authority: GTK_THEME, then the portal, then GTK's own settings. The
// first that gives an answer decides.
std::string system_theme() {
  const char* forced = g_getenv("GTK_THEME");  // e.g. "Adwaita:dark"
  if (forced && *forced) {
    const std::string t = lower(forced);
    // "Adwaita:dark" and "Yaru-dark" give dark, plain "Adwaita" gives light. A set GTK_THEME
    // settles the matter either way, and the portal is not asked.
    return t.find(":dark") != std::string::npos || t.find("-dark") != std::string::npos ? "dark" : "light";
  }
  const int portal = portal_color_scheme();
  if (portal == 1) return "dark";
  if (portal == 2) return "light";
  // Portal answers 0 (no preference) and -1 (unknown) both continue here. The theme name is a copy
  // that must be freed and may be null.
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const bool dark = prefer_dark || (name && lower(name).find("dark") != std::string::npos);
  g_free(name);
  return dark ? "dark" : "light";
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // Without a reload the window would stay blank after the web process dies.
  webkit_web_view_reload(view);
  return FALSE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // WebDriver asks for a view to drive and gets the window's existing one, so tests act on the
  // real page.
  return static_cast<GtkHost*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  // The WebDriver service matches this information against the capabilities a test requests.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zephra-ondara");
  webkit_application_info_set_version(info, 2, 4, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// The automation session closes the view when the WebDriver session ends.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  host->bridge->close_window();
}

// Returns a new reference that the caller must release.
WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);  // the key field's paste button
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Script modules load from file:// only with this; the page's content
  // security policy (connect-src 'none') still keeps scripts from reading files.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  return settings;
}

void paint_background(GtkWidget* window, WebKitWebView* view, const std::string& theme) {
  // Before the page paints, the window already has the page's own background.
  const char* background = theme == "light" ? LIGHT_BACKGROUND : DARK_BACKGROUND;
  GdkRGBA color;
  gdk_rgba_parse(&color, background);
  // Both layers need the colour: the web view shows its own before the first paint, and the window
  // shows through where the view has not drawn yet.
  webkit_web_view_set_background_color(view, &color);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider.
  g_object_unref(css);
}

void on_theme_setting(GObject*, GParamSpec*, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  const std::string theme = system_theme();
  // One switch of theme can arrive as several signals (two GTK settings and the portal), so an
  // unchanged result stops here without repainting or telling the page.
  if (theme == host->theme) return;
  host->theme = theme;
  paint_background(GTK_WIDGET(host->window), host->view, theme);
  host->tell_page(theme_script(theme));
}

void on_portal_setting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer data) {
  // The signal's values are ignored and the theme is worked out afresh, so GTK_THEME still wins
  // and other appearance settings change nothing.
  on_theme_setting(nullptr, nullptr, data);
}

}  // namespace

// Geometry and theme are read first, because they shape the window and also go into the script
// published to the page. The view, the handlers and the page load follow, then the main loop.
// After it, handlers that could outlive `host` are removed before the geometry is saved.
int run_window(Engine engine, const WindowOptions& options) {
  // Unlike gtk_init, this returns on failure instead of ending the process, so a message and a
  // status can be given.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Não foi possível abrir a janela: nenhuma tela gráfica disponível.\n", stderr);
    return 1;
  }
  GtkHost host;
  ZephraBridge bridge(std::move(engine), &host);
  host.bridge = &bridge;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  host.window = GTK_WINDOW(window);
  gtk_window_set_title(host.window, WINDOW_TITLE);
  gtk_window_set_decorated(host.window, FALSE);
  gtk_window_set_resizable(host.window, TRUE);
  host.geometry = load_window_geometry(geometry_file());
  host.theme = system_theme();
  gtk_window_set_default_size(host.window, host.geometry.width, host.geometry.height);
  GdkGeometry hints{};
  hints.min_width = MIN_WIDTH;
  hints.min_height = MIN_HEIGHT;
  gtk_window_set_geometry_hints(host.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The monitors may have changed since the last run; a position that is no longer visible is
  // dropped and the window is centred.
  if (position_visible(host.geometry, work_areas()))
    gtk_window_move(host.window, host.geometry.x, host.geometry.y);
  else
    gtk_window_set_position(host.window, GTK_WIN_POS_CENTER);
  // Comes after the default size, which is what unmaximising returns to.
  if (host.geometry.maximized) gtk_window_maximize(host.window);
  if (!options.icon.empty() && g_file_test(options.icon.c_str(), G_FILE_TEST_IS_REGULAR))
    gtk_window_set_icon_from_file(host.window, options.icon.c_str(), nullptr);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();  // no cookies or caches on disk
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &host);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, MESSAGE_HANDLER, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::zephra", G_CALLBACK(on_page_call), &host);
  const std::string publish = host_info_script(page_host_info(options, host.theme, host.geometry));
  // Injected at document start, so window.ZEPHRA_HOST exists before the page's own scripts read
  // it.
  WebKitUserScript* script = webkit_user_script_new(publish.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = page_settings();
  // The context, the content manager and the automation flag can be set only at construction,
  // hence g_object_new with properties.
  host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, "settings", settings, "is-controlled-by-automation",
                                           options.automation ? TRUE : FALSE, nullptr));
  // The view holds its own references to the settings and the content manager, so the local ones
  // can go.
  g_object_unref(settings);
  g_object_unref(content);
  paint_background(window, host.view, host.theme);
  webkit_web_view_set_zoom_level(host.view, host.geometry.zoom);

  g_signal_connect(host.view, "button-press-event", G_CALLBACK(on_button_press), &host);
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(host.view, "context-menu", G_CALLBACK(on_context_menu), &host);
  g_signal_connect(host.view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(host.view, "close", G_CALLBACK(on_view_close), &host);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &host);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &host);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &host);
  GtkSettings* gtk_settings = gtk_settings_get_default();
  g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_setting), &host);
  g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), &host);
  // Delivers theme changes while the window is open. Both values stay empty without a session bus,
  // and the clean-up after the loop tests for that.
  GDBusConnection* portal_bus = nullptr;
  guint portal_watch = 0;
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    portal_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (portal_bus)
      portal_watch = g_dbus_connection_signal_subscribe(
          portal_bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
          "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting,
          &host, nullptr);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.view));
  gchar* uri = g_filename_to_uri(options.page.c_str(), nullptr, nullptr);
  // g_filename_to_uri needs an absolute path and gives null otherwise, which becomes an empty
  // address. This must be set before the load, because on_decide_policy compares the first
  // navigation with it.
  host.page_uri = uri ? uri : "";
  g_free(uri);
  webkit_web_view_load_uri(host.view, host.page_uri.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(host.view));

  gtk_main();

  // GtkSettings outlives this function, so a later theme change would otherwise call a handler
  // with a dead `host`.
  g_signal_handlers_disconnect_by_data(gtk_settings, &host);
  if (portal_bus) {
    // Removed for the same reason: the shared bus connection may live on after this reference is
    // dropped.
    if (portal_watch) g_dbus_connection_signal_unsubscribe(portal_bus, portal_watch);
    g_object_unref(portal_bus);
  }
  // Done before the early exit below, so the geometry is saved on both paths.
  save_window_geometry(geometry_file(), host.geometry);

  // Reads may still be waiting on the network; no write can be (the close
  // holds the lock), so there is nothing to wait for.
  if (host.running_calls.load() > 0) {
    // Detached workers still use `host` and `bridge` on this stack, and returning would destroy
    // both under them. _Exit ends the process without running destructors; it need not flush stdio
    // either, so that is done by hand.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  g_object_unref(context);
  return 0;
}

}  // namespace zephra::app
