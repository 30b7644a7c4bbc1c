// Win32 + WebView2 host of the page (Windows). The same window as the GTK
// host: frameless, 1060 × 840 logical pixels, at least 780 × 600, the page's
// background before it paints, light or dark after the Windows setting, size,
// position and zoom remembered in window.json.
//
// The page is served from its folder under a virtual host name
// (https://zephra-ondara.example/index.html): script modules do not load
// from file:// in Chromium, and nothing but that folder is reachable.
// Page calls arrive on the window's thread through the web view's message
// port (a script run before the page's own gives the page the same
// promise-answering handler as WebKitGTK's); the bridge's work runs on its
// own threads, and each answer comes back to the window's thread as a window
// message. Window operations run on the window's thread.
#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <ole2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WebView2.h"
#include "app/bridge.h"
#include "app/safe_error.h"
#include "app/window.h"
#include "app/window_host.h"
#include "app/window_webview2_com.h"
#include "app/window_webview2_runtime.h"
#include "platform/env.h"
#include "platform/self_path.h"
#include "platform/wide.h"

namespace zephra::app {
namespace {

using platform::narrow;
using platform::widen;
using webview2::ComRef;

constexpr wchar_t WINDOW_CLASS[] = L"ZephraOndaraWindow";
constexpr wchar_t PAGE_HOST[] = L"zephra-ondara.example";
constexpr wchar_t PAGE_ORIGIN[] = L"https://zephra-ondara.example/";
// The oldest runtime the host works with (the first stable WebView2); newer
// interfaces are asked for and done without when missing.
constexpr wchar_t OLDEST_RUNTIME[] = L"86.0.616.0";
constexpr UINT WM_PAGE_ANSWER = WM_APP + 1;  // lParam: std::string* (the reply's JSON)
constexpr UINT WM_PAGE_CLOSE = WM_APP + 2;   // the page's close_window, out of the web view's callback
constexpr UINT WM_WEB_VIEW_GONE = WM_APP + 3;  // the browser process ended
constexpr int MAX_BROWSER_RESTARTS = 3;
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
#endif

COLORREF colorref(const RgbColor& c) { return RGB(c.red, c.green, c.blue); }

// "light" or "dark", as Windows shows apps (Settings > Personalisation > Colours).
std::string system_theme() {
  DWORD light = 1, size = sizeof light;
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

BOOL CALLBACK add_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (::GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcWork;
    reinterpret_cast<std::vector<ScreenArea>*>(data)->push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
  }
  return TRUE;
}

std::vector<ScreenArea> work_areas() {
  std::vector<ScreenArea> areas;
  ::EnumDisplayMonitors(nullptr, nullptr, add_work_area, reinterpret_cast<LPARAM>(&areas));
  return areas;
}

int scaled(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

LRESULT hit_test_of(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::north: return HTTOP;
    case WindowEdge::south: return HTBOTTOM;
    case WindowEdge::west: return HTLEFT;
    case WindowEdge::east: return HTRIGHT;
    case WindowEdge::north_west: return HTTOPLEFT;
    case WindowEdge::north_east: return HTTOPRIGHT;
    case WindowEdge::south_west: return HTBOTTOMLEFT;
    case WindowEdge::south_east: return HTBOTTOMRIGHT;
  }
  return HTBOTTOMRIGHT;
}

// The context menu keeps what editing text needs.
bool kept_menu_item(const std::wstring& name) {
  static const wchar_t* const KEPT[] = {L"copy", L"cut", L"paste", L"pasteAndMatchStyle", L"selectAll",
                                        L"undo", L"redo", L"emoji"};
  for (const wchar_t* kept : KEPT) {
    if (name == kept) return true;
  }
  return false;
}

class WebViewHost final : public WindowControl {
 public:
  HWND hwnd = nullptr;
  ZephraBridge* bridge = nullptr;
  webview2::Runtime runtime;
  std::wstring page_folder;
  std::wstring page_uri;
  std::string host_info;  // the script that publishes window.ZEPHRA_HOST
  std::filesystem::path geometry_file;      // empty: not remembered
  std::filesystem::path user_data_folder;   // empty: the runtime's default
  WindowGeometry geometry;
  std::string theme;
  HBRUSH background = nullptr;
  HICON big_icon = nullptr, small_icon = nullptr;
  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  std::atomic<int> running_calls{0};
  int browser_restarts = 0;
  int exit_status = 0;
  bool placed = false;  // what the window remembers counts once it is placed

  ~WebViewHost() override {
    if (background) ::DeleteObject(background);
    if (big_icon) ::DestroyIcon(big_icon);
    if (small_icon) ::DestroyIcon(small_icon);
  }

  void minimize() override { ::ShowWindow(hwnd, SW_MINIMIZE); }
  void destroy() override { ::DestroyWindow(hwnd); }

  void tell_page(const std::string& script) {
    if (!view) return;
    webview2::with_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; },
        [&](ICoreWebView2ExecuteScriptCompletedHandler* handler) {
          return view->ExecuteScript(widen(script).c_str(), handler);
        });
  }

  void answer_page(const std::string& reply) {
    if (view) view->PostWebMessageAsJson(widen(reply).c_str());
  }

  // The web view cannot start: say why and end with status 1.
  void fail(std::string_view text) {
    exit_status = 1;
    webview2::report_start_failure(text);
    if (hwnd) ::DestroyWindow(hwnd);
  }

  // ---- the window ----

  void paint_theme() {
    const RgbColor color = background_color(theme);
    if (background) ::DeleteObject(background);
    background = ::CreateSolidBrush(colorref(color));
    const BOOL dark = theme == "dark";
    ::DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
    if (auto controller2 = controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, color.red, color.green, color.blue});
    ::InvalidateRect(hwnd, nullptr, TRUE);
  }

  void follow_system_theme() {
    const std::string now = system_theme();
    if (now == theme) return;
    theme = now;
    paint_theme();
    tell_page(theme_script(theme));
  }

  void load_icons(const std::filesystem::path& icon) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    auto load = [&](int size) -> HICON {
      HANDLE image = nullptr;
      if (!icon.empty())
        image = ::LoadImageW(nullptr, icon.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE);
      if (!image) image = ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
      return static_cast<HICON>(image);
    };
    big_icon = load(::GetSystemMetrics(SM_CXICON));
    small_icon = load(::GetSystemMetrics(SM_CXSMICON));
    if (big_icon) ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
    if (small_icon) ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  }

  // Size after the monitor's scale; the remembered place when it is still on
  // a screen, else centred on the monitor the window is on.
  void place(const WindowGeometry& wanted) {
    const UINT dpi = ::GetDpiForWindow(hwnd);
    const int width = scaled(wanted.width, dpi), height = scaled(wanted.height, dpi);
    int x = wanted.x, y = wanted.y;
    if (!position_visible(wanted, work_areas())) {
      MONITORINFO info{};
      info.cbSize = sizeof info;
      ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
      const RECT& work = info.rcWork;
      x = work.left + ((work.right - work.left) - width) / 2;
      y = work.top + ((work.bottom - work.top) - height) / 2;
    }
    ::SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    placed = true;
    remember_place();
  }

  // The restored size and place, while neither maximised nor minimised.
  void remember_place() {
    if (!placed || ::IsZoomed(hwnd) || ::IsIconic(hwnd)) return;
    RECT r;
    if (!::GetWindowRect(hwnd, &r)) return;
    const UINT dpi = ::GetDpiForWindow(hwnd);
    geometry.width = ::MulDiv(r.right - r.left, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
    geometry.height = ::MulDiv(r.bottom - r.top, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
    geometry.x = r.left;
    geometry.y = r.top;
    geometry.has_position = true;
  }

  void fit_view() {
    if (!controller) return;
    RECT client;
    ::GetClientRect(hwnd, &client);
    controller->put_Bounds(client);
  }

  // A move or resize of the frameless window, started from the page while
  // the button is still down.
  void begin_frame_drag(LRESULT hit) {
    const int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(::GetAsyncKeyState(button) & 0x8000)) return;
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::ReleaseCapture();
    ::PostMessageW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), MAKELPARAM(cursor.x, cursor.y));
  }

  // ---- the page's calls ----

  void on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return;
    const std::wstring from = webview2::take_text(source);
    if (from.rfind(PAGE_ORIGIN, 0) != 0) return;  // only our own page reaches the bridge
    LPWSTR json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&json))) return;
    std::string text;
    try {
      text = narrow(webview2::take_text(json));
    } catch (...) {
      return;
    }
    const PageCall call = parse_page_call(text);
    if (call.id.is_null()) return;  // nobody could be answered

    switch (host_operation(call.op)) {
      case HostOperation::start_drag:
        begin_frame_drag(HTCAPTION);
        answer_page(page_reply_text(call.id, nullptr));
        return;
      case HostOperation::start_resize:
        if (const auto edge = edge_argument(call.args); edge && !::IsZoomed(hwnd)) begin_frame_drag(hit_test_of(*edge));
        answer_page(page_reply_text(call.id, nullptr));
        return;
      case HostOperation::toggle_maximize:
        ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
        answer_page(page_reply_text(call.id, nullptr));
        return;
      case HostOperation::set_zoom: {
        const double level = zoom_argument(call.args);
        if (controller) controller->put_ZoomFactor(level);
        geometry.zoom = level;
        answer_page(page_reply_text(call.id, zoom_answer(level)));
        return;
      }
      case HostOperation::gateway_root:
        // For the "copy details" of an error: which gateway root was in use.
        answer_page(page_reply_text(call.id, gateway_root_answer()));
        return;
      case HostOperation::none:
        break;
    }
    if (ZephraBridge::is_window_operation(call.op)) {
      answer_page(page_reply_text(call.id, nullptr));
      // Destroying the web view from inside its own event is not allowed:
      // the close waits for the window's next message.
      if (call.op == "close_window")
        ::PostMessageW(hwnd, WM_PAGE_CLOSE, 0, 0);
      else
        bridge->call(call.op, call.args);
      return;
    }

    running_calls.fetch_add(1);
    try {
      std::thread([this, call, window = hwnd] {
        auto* reply = new std::string(page_reply_text(call.id, bridge->call(call.op, call.args)));
        if (!::PostMessageW(window, WM_PAGE_ANSWER, 0, reinterpret_cast<LPARAM>(reply))) {
          delete reply;  // the window is gone
          running_calls.fetch_sub(1);
        }
      }).detach();
    } catch (...) {
      running_calls.fetch_sub(1);
      answer_page(page_reply_text(
          call.id, Json{{"ok", false}, {"error", _safe_error(std::current_exception())}, {"code", "unexpected"}}));
    }
  }

  // ---- the web view ----

  void start_web_view() {
    auto* options = new webview2::EnvironmentOptions(L"pt-BR", OLDEST_RUNTIME);
    const std::wstring data = user_data_folder.empty() ? std::wstring() : user_data_folder.wstring();
    const HRESULT started = webview2::with_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                                   ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT status, ICoreWebView2Environment* created) { return on_environment(status, created); },
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
          return runtime.create_environment(nullptr, data.empty() ? nullptr : data.c_str(), options, handler);
        });
    options->Release();
    if (FAILED(started)) fail_to_start(started);
  }

  void fail_to_start(HRESULT status) {
    fail(status == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? std::string(webview2::RUNTIME_MISSING_TEXT)
                                                             : webview2::webview_failed_text(status));
  }

  HRESULT on_environment(HRESULT status, ICoreWebView2Environment* created) {
    if (FAILED(status) || !created) {
      fail_to_start(FAILED(status) ? status : E_FAIL);
      return S_OK;
    }
    if (!hwnd) return S_OK;
    environment.keep(created);
    auto done = [this](HRESULT result, ICoreWebView2Controller* made) { return on_controller(result, made); };
    HRESULT asked = E_NOINTERFACE;
    // In private mode nothing of the page (storage, caches, cookies) is kept
    // on disk between runs.
    if (auto env10 = environment.as<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10)) {
      ComRef<ICoreWebView2ControllerOptions> options;
      if (SUCCEEDED(env10->CreateCoreWebView2ControllerOptions(options.put())) && options) {
        options->put_IsInPrivateModeEnabled(TRUE);
        asked = webview2::with_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                       ICoreWebView2Controller*>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, done,
            [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
              return env10->CreateCoreWebView2ControllerWithOptions(hwnd, options.get(), handler);
            });
      }
    }
    if (asked == E_NOINTERFACE)
      asked = webview2::with_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                     ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, done,
          [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
            return environment->CreateCoreWebView2Controller(hwnd, handler);
          });
    if (FAILED(asked)) fail_to_start(asked);
    return S_OK;
  }

  HRESULT on_controller(HRESULT status, ICoreWebView2Controller* made) {
    if (FAILED(status) || !made) {
      fail_to_start(FAILED(status) ? status : E_FAIL);
      return S_OK;
    }
    if (!hwnd) {
      made->Close();
      return S_OK;
    }
    controller.keep(made);
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
      fail_to_start(E_FAIL);
      return S_OK;
    }
    paint_theme();
    controller->put_ZoomFactor(geometry.zoom);
    fit_view();
    configure_settings();
    subscribe();

    // The page's folder under its own host name; nothing else is served.
    auto view3 = view.as<ICoreWebView2_3>(IID_ICoreWebView2_3);
    if (!view3 || FAILED(view3->SetVirtualHostNameToFolderMapping(PAGE_HOST, page_folder.c_str(),
                                                                   COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY))) {
      fail_to_start(E_NOINTERFACE);
      return S_OK;
    }
    // The page is loaded only once the scripts that must run before its own
    // are in place.
    const std::wstring before_page = widen(host_info + "\n" + std::string(MESSAGE_PORT_BRIDGE_SCRIPT));
    const HRESULT added = webview2::with_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                                 HRESULT, LPCWSTR>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [this](HRESULT result, LPCWSTR) {
          if (FAILED(result)) {
            fail_to_start(result);
          } else if (view) {
            view->Navigate(page_uri.c_str());
          }
          return S_OK;
        },
        [&](ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
          return view->AddScriptToExecuteOnDocumentCreated(before_page.c_str(), handler);
        });
    if (FAILED(added)) fail_to_start(added);
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return S_OK;
  }

  void configure_settings() {
    ComRef<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.put())) || !settings) return;
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    // The web view's own zoom is off; the page zooms through set_zoom
    // (Ctrl + wheel, Ctrl +/−/0), between 80 % and 200 %.
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);  // narrowed to editing in on_context_menu
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsScriptEnabled(TRUE);
    if (auto s3 = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
      s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);  // no reload, find, print, developer keys
    if (auto s4 = settings.as<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
      s4->put_IsPasswordAutosaveEnabled(FALSE);  // the key field is never offered for saving
      s4->put_IsGeneralAutofillEnabled(FALSE);
    }
    if (auto s5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) s5->put_IsPinchZoomEnabled(FALSE);
    if (auto s6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
      s6->put_IsSwipeNavigationEnabled(FALSE);
  }

  void subscribe() {
    using webview2::listen;
    ICoreWebView2* v = view.get();
    listen<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
        v, &ICoreWebView2::add_WebMessageReceived, IID_ICoreWebView2WebMessageReceivedEventHandler,
        [this](ICoreWebView2WebMessageReceivedEventArgs* args) { on_page_message(args); });

    // Only the page itself is shown; links go to the browser through open_link.
    listen<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
        v, &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
        [this](ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          std::wstring target = SUCCEEDED(args->get_Uri(&uri)) ? webview2::take_text(uri) : std::wstring();
          target = target.substr(0, target.find(L'#'));
          if (target != page_uri) args->put_Cancel(TRUE);
        });

    listen<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(
        v, &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
        [](ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); });  // no second window

    // The paste button reads the clipboard; nothing else is granted.
    listen<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2PermissionRequestedEventArgs>(
        v, &ICoreWebView2::add_PermissionRequested, IID_ICoreWebView2PermissionRequestedEventHandler,
        [](ICoreWebView2PermissionRequestedEventArgs* args) {
          COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
          args->get_PermissionKind(&kind);
          LPWSTR uri = nullptr;
          const std::wstring from = SUCCEEDED(args->get_Uri(&uri)) ? webview2::take_text(uri) : std::wstring();
          const bool ours = from.rfind(PAGE_ORIGIN, 0) == 0;
          args->put_State(ours && kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ
                              ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                              : COREWEBVIEW2_PERMISSION_STATE_DENY);
        });

    listen<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
        v, &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
        [this](ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
          args->get_ProcessFailedKind(&kind);
          if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            // The whole web view is gone: start it again (a write the bridge
            // is running goes on; the page asks for the status again).
            ::PostMessageW(hwnd, WM_WEB_VIEW_GONE, 0, 0);
          } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                     kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
            if (view) view->Reload();
          }
        });

    if (auto view11 = view.as<ICoreWebView2_11>(IID_ICoreWebView2_11))
      listen<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2ContextMenuRequestedEventArgs>(
          view11.get(), &ICoreWebView2_11::add_ContextMenuRequested, IID_ICoreWebView2ContextMenuRequestedEventHandler,
          on_context_menu);
  }

  // Keep the editing entries (copy, paste...) and drop navigation, reload,
  // print, save and inspection.
  static void on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComRef<ICoreWebView2ContextMenuItemCollection> items;
    if (FAILED(args->get_MenuItems(items.put())) || !items) return;
    UINT32 count = 0;
    items->get_Count(&count);
    bool last_was_separator = true;
    for (UINT32 i = 0; i < count;) {
      ComRef<ICoreWebView2ContextMenuItem> item;
      if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) break;
      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      item->get_Kind(&kind);
      LPWSTR name = nullptr;
      const std::wstring item_name = SUCCEEDED(item->get_Name(&name)) ? webview2::take_text(name) : std::wstring();
      const bool separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      const bool keep = separator ? !last_was_separator : kept_menu_item(item_name);
      if (keep) {
        last_was_separator = separator;
        ++i;
      } else {
        items->RemoveValueAtIndex(i);
        --count;
      }
    }
    if (count > 0) {
      ComRef<ICoreWebView2ContextMenuItem> last;
      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      if (SUCCEEDED(items->GetValueAtIndex(count - 1, last.put())) && last && SUCCEEDED(last->get_Kind(&kind)) &&
          kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
        items->RemoveValueAtIndex(count - 1);
        --count;
      }
    }
    if (count == 0) args->put_Handled(TRUE);  // nothing worth a menu
  }

  void close_web_view() {
    if (controller) controller->Close();
    view.reset();
    controller.reset();
    environment.reset();
  }

  void restart_web_view() {
    close_web_view();
    if (++browser_restarts > MAX_BROWSER_RESTARTS) {
      fail(webview2::webview_failed_text(E_FAIL));
      return;
    }
    start_web_view();
  }

  // ---- window messages ----

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_NCCALCSIZE:
        if (wparam) {
          // No title bar and no borders: the page is the whole window. A
          // maximised window reaches past the screen by its frame: keep
          // the page inside the work area.
          if (::IsZoomed(hwnd)) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
            const UINT dpi = ::GetDpiForWindow(hwnd);
            const int frame = ::GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) +
                              ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
            const int frame_y = ::GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) +
                                ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
            RECT& r = params->rgrc[0];
            r.left += frame;
            r.right -= frame;
            r.top += frame_y;
            r.bottom -= frame_y;
          }
          return 0;
        }
        break;
      case WM_NCACTIVATE:
        // No frame to repaint as active or inactive.
        return ::DefWindowProcW(hwnd, message, wparam, -1);
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = hwnd ? ::GetDpiForWindow(hwnd) : USER_DEFAULT_SCREEN_DPI;
        info->ptMinTrackSize.x = scaled(MIN_WIDTH, dpi);
        info->ptMinTrackSize.y = scaled(MIN_HEIGHT, dpi);
        return 0;
      }
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_ERASEBKGND: {
        RECT client;
        ::GetClientRect(hwnd, &client);
        ::FillRect(reinterpret_cast<HDC>(wparam), &client, background);
        return 1;
      }
      case WM_SIZE: {
        const bool maximized = wparam == SIZE_MAXIMIZED;
        if (wparam != SIZE_MINIMIZED && maximized != geometry.maximized) {
          geometry.maximized = maximized;
          tell_page(window_state_script(maximized));
        }
        if (controller) controller->put_IsVisible(wparam != SIZE_MINIMIZED);
        fit_view();
        remember_place();
        return 0;
      }
      case WM_MOVE:
        remember_place();
        if (controller) controller->NotifyParentWindowPositionChanged();
        return 0;
      case WM_SETFOCUS:
      case WM_ACTIVATE:
        if (controller && (message == WM_SETFOCUS || LOWORD(wparam) != WA_INACTIVE))
          controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
      case WM_SETTINGCHANGE:
        if (lparam && std::wstring(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet")
          follow_system_theme();
        break;
      case WM_CLOSE:
        // Every way of closing (Alt+F4, the taskbar, the page) passes here
        // or through close_window: refused while a write runs.
        if (bridge->request_close())
          ::DestroyWindow(hwnd);
        else
          tell_page(CLOSE_REFUSED_SCRIPT);
        return 0;
      case WM_PAGE_CLOSE:
        bridge->close_window();  // destroys the window unless a write runs
        return 0;
      case WM_PAGE_ANSWER: {
        std::unique_ptr<std::string> reply(reinterpret_cast<std::string*>(lparam));
        running_calls.fetch_sub(1);
        answer_page(*reply);
        return 0;
      }
      case WM_WEB_VIEW_GONE:
        restart_web_view();
        return 0;
      case WM_DESTROY:
        close_web_view();
        hwnd = nullptr;
        ::PostQuitMessage(exit_status);
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
};

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* host = static_cast<WebViewHost*>(create->lpCreateParams);
    host->hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  }
  auto* host = reinterpret_cast<WebViewHost*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!host || !host->hwnd) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return host->handle(message, wparam, lparam);
}

// A console made for this process alone (started from the desktop) would
// stay open behind the window: give it back. A console the user typed the
// command in is kept.
void leave_own_console() {
  DWORD processes[2];
  if (::GetConsoleWindow() && ::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();
}

std::optional<std::filesystem::path> local_app_data() {
  const auto value = platform::get_env("LOCALAPPDATA");
  if (!value || value->empty()) return std::nullopt;
  return platform::path_from_utf8(*value);
}

int run(Engine engine, const WindowOptions& options) {
  std::filesystem::path program_dir;
  try {
    program_dir = platform::executable_dir();
  } catch (...) {
    webview2::report_start_failure(webview2::LOADER_MISSING_TEXT);
    return 1;
  }
  const webview2::RuntimeSearch search = webview2::find_runtime(program_dir);
  if (!search.found) {
    webview2::report_start_failure(search.problem);
    return 1;
  }

  if (FAILED(::OleInitialize(nullptr))) {  // the web view's clipboard and drag and drop
    webview2::report_start_failure(webview2::webview_failed_text(E_UNEXPECTED));
    return 1;
  }
  leave_own_console();

  WebViewHost host;
  ZephraBridge bridge(std::move(engine), &host);
  host.bridge = &bridge;
  host.runtime = search.runtime;
  host.page_folder = options.page.parent_path().wstring();
  host.page_uri = std::wstring(PAGE_ORIGIN) + options.page.filename().wstring();
  if (const auto local = local_app_data()) {
    host.geometry_file = *local / "Zephra" / "window.json";
    host.user_data_folder = *local / "Zephra" / "WebView2";
  }
  if (!host.geometry_file.empty()) host.geometry = load_window_geometry(host.geometry_file);
  host.theme = system_theme();
  host.host_info = host_info_script(page_host_info(options, host.theme, host.geometry));
  host.background = ::CreateSolidBrush(colorref(background_color(host.theme)));

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.lpszClassName = WINDOW_CLASS;
  ::RegisterClassExW(&window_class);

  // A normal overlapped window whose frame is taken away (WM_NCCALCSIZE):
  // it keeps the system's minimise, maximise, snapping and taskbar close.
  const std::wstring title = widen(WINDOW_TITLE);
  if (!::CreateWindowExW(0, WINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, scaled(DEFAULT_WIDTH, USER_DEFAULT_SCREEN_DPI),
                         scaled(DEFAULT_HEIGHT, USER_DEFAULT_SCREEN_DPI), nullptr, nullptr, instance, &host)) {
    webview2::report_start_failure(webview2::webview_failed_text(HRESULT_FROM_WIN32(::GetLastError())));
    ::OleUninitialize();
    return 1;
  }
  host.load_icons(options.icon);
  host.paint_theme();
  // Placed (and the frame change applied) before the window is first shown.
  const WindowGeometry remembered = host.geometry;
  host.place(remembered);
  ::ShowWindow(host.hwnd, remembered.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  ::UpdateWindow(host.hwnd);
  host.start_web_view();

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  // A window that could not show the page leaves nothing behind.
  if (host.exit_status == 0 && !host.geometry_file.empty())
    save_window_geometry(host.geometry_file, host.geometry);
  // Reads may still be waiting on the network; no write can be (the close
  // holds the lock), so there is nothing to wait for.
  if (host.running_calls.load() > 0) {
    std::fflush(nullptr);
    std::_Exit(host.exit_status);
  }
  ::OleUninitialize();
  return host.exit_status;
}

}  // namespace

int run_window(Engine engine, const WindowOptions& options) {
  try {
    return run(std::move(engine), options);
  } catch (...) {
    webview2::report_start_failure(webview2::webview_failed_text(E_UNEXPECTED));
    return 1;
  }
}

}  // namespace zephra::app
