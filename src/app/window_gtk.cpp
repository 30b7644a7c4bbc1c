// GTK 3 + WebKitGTK host of the page. Page calls arrive on the main thread;
// the bridge's work runs on its own threads (several at once, writes
// serialised by the bridge's lock) and each answer comes back to the main
// thread through g_idle_add. Window operations run on the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/bridge.h"
#include "app/window.h"
#include "core/constants.h"

namespace zephra::app {
namespace {

constexpr const char* WINDOW_TITLE = "Zephra Ondara — Conexão automática";
constexpr const char* MESSAGE_HANDLER = "zephra";
constexpr const char* BACKGROUND = "#08090a";

struct Press {
  guint button = 0;
  gint x_root = 0, y_root = 0;
  guint32 time = 0;
  bool valid = false;
};

class GtkHost : public WindowControl {
 public:
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  ZephraBridge* bridge = nullptr;
  std::string page_uri;
  std::atomic<int> running_calls{0};
  Press last_press;

  void minimize() override { gtk_window_iconify(window); }
  void destroy() override { gtk_widget_destroy(GTK_WIDGET(window)); }

  void tell_page(const char* script) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
};

std::string answer_text(const Json& answer) {
  // Invalid UTF-8 from a file name must not turn an answer into a crash.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string json;
  GtkHost* host;
};

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_from_json(pending->context, pending->json.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  pending->host->running_calls.fetch_sub(1);
  delete pending;
  return G_SOURCE_REMOVE;
}

void reply_now(JSCValue* message, WebKitScriptMessageReply* reply, const Json& answer) {
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), answer_text(answer).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// The page's calls: {"op": name, "args": [...]}. Besides the bridge's seven
// operations the page may ask to drag or maximise the frameless window.
gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  Json call;
  try {
    char* text = jsc_value_to_json(message, 0);
    call = parse_json(text ? text : "null");
    g_free(text);
  } catch (...) {
    call = nullptr;
  }
  const Json& op_value = member_or_null(call, "op");
  const std::string op = op_value.is_string() ? op_value.get<std::string>() : std::string();
  const Json args = member_or_null(call, "args");

  if (op == "start_drag") {
    if (host->last_press.valid)
      gtk_window_begin_move_drag(host->window, static_cast<gint>(host->last_press.button), host->last_press.x_root,
                                 host->last_press.y_root, host->last_press.time);
    reply_now(message, reply, nullptr);
    return TRUE;
  }
  if (op == "toggle_maximize") {
    if (gtk_window_is_maximized(host->window))
      gtk_window_unmaximize(host->window);
    else
      gtk_window_maximize(host->window);
    reply_now(message, reply, nullptr);
    return TRUE;
  }
  if (ZephraBridge::is_window_operation(op)) {
    // Reply first: close_window may destroy the view.
    reply_now(message, reply, nullptr);
    host->bridge->call(op, args);
    return TRUE;
  }

  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}, host};
  host->running_calls.fetch_add(1);
  std::thread([pending, op, args] {
    pending->json = answer_text(pending->host->bridge->call(op, args));
    g_idle_add(deliver_reply, pending);
  }).detach();
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    host->last_press = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time, true};
  }
  return FALSE;  // the page still gets the click
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  if (host->bridge->request_close()) return FALSE;
  host->tell_page("window.zephraCloseRefused && window.zephraCloseRefused();");
  return TRUE;  // a write is running: the window stays
}

// Only the page itself is shown; links go to the browser through open_link.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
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
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Keep the editing entries (copy, paste...) and drop navigation and reload.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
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
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  webkit_web_view_reload(view);
  return FALSE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkHost*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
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

void paint_background(GtkWidget* window, WebKitWebView* view) {
  GdkRGBA color;
  gdk_rgba_parse(&color, BACKGROUND);
  webkit_web_view_set_background_color(view, &color);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + BACKGROUND + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

int run_window(Engine engine, const WindowOptions& options) {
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
  gtk_window_set_default_size(host.window, 1060, 840);
  GdkGeometry hints{};
  hints.min_width = 780;
  hints.min_height = 600;
  gtk_window_set_geometry_hints(host.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(host.window, GTK_WIN_POS_CENTER);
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
  Json host_info = options.host_info;
  host_info["version"] = std::string(ZEPHRA_VERSION);
  const std::string publish = "window.ZEPHRA_HOST = Object.freeze(" + answer_text(host_info) + ");";
  WebKitUserScript* script = webkit_user_script_new(publish.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = page_settings();
  host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, "settings", settings, "is-controlled-by-automation",
                                           options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  paint_background(window, host.view);

  g_signal_connect(host.view, "button-press-event", G_CALLBACK(on_button_press), &host);
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(host.view, "context-menu", G_CALLBACK(on_context_menu), &host);
  g_signal_connect(host.view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(host.view, "close", G_CALLBACK(on_view_close), &host);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &host);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.view));
  gchar* uri = g_filename_to_uri(options.page.c_str(), nullptr, nullptr);
  host.page_uri = uri ? uri : "";
  g_free(uri);
  webkit_web_view_load_uri(host.view, host.page_uri.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(host.view));

  gtk_main();

  // Reads may still be waiting on the network; no write can be (the close
  // holds the lock), so there is nothing to wait for.
  if (host.running_calls.load() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  g_object_unref(context);
  return 0;
}

}  // namespace zephra::app
