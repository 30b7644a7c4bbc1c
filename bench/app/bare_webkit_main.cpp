// The baseline of the window benchmark: the same toolkit and web-view
// settings as the program's window, showing a one-line local page, nothing
// else (no bridge, no engine, no demo). Started by WebKitWebDriver like the
// program: --automation, then "--sandbox DIR" names where its page goes;
// "--page FILE" shows that page instead (the program's own, to tell the
// page's share of the time from the program's).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <string>

namespace {

WebKitWebView* g_view = nullptr;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zephra-bare-webkit");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  std::string folder = g_get_tmp_dir();
  std::string page;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--automation") automation = true;
    if (a == "--sandbox" && i + 1 < argc) folder = argv[++i];
    if (a == "--page" && i + 1 < argc) page = argv[++i];
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  if (page.empty()) {
    page = folder + "/bare.html";
    std::ofstream(page) << "<!doctype html><meta charset=utf-8><body style=\"background:#08090a;color:#eee\">"
                           "Zephra Ondara</body>\n";
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1060, 840);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                        "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  GdkRGBA color;
  gdk_rgba_parse(&color, "#08090a");
  webkit_web_view_set_background_color(g_view, &color);
  g_signal_connect(g_view, "close", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
  webkit_web_view_load_uri(g_view, uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
