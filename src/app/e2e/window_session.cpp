/*
 * Runs the program in automation mode on a private X display and keeps a WebDriver session to it
 * for the lifetime of one object. The constructor brings up display, driver process, client and
 * session in that order, because each step needs the one before, and the destructor takes them
 * down in reverse. Tests ask available() first, then work through driver().
 */
#include "app/e2e/window_session.h"

#include <unistd.h>

#include "app/e2e/app_under_test.h"

namespace zephra::e2e {

// Stops at the first program that is missing or not executable and names it in `missing`, which
// may be null.
bool WindowSession::available(std::string* missing) {
  for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/WebKitWebDriver"}) {
    if (::access(program, X_OK) != 0) {
      if (missing) *missing = program;
      return false;
    }
  }
  return true;
}

WindowSession::WindowSession(const std::filesystem::path& sandbox, const std::vector<std::string>& extra_args,
                             const std::map<std::string, std::optional<std::string>>& extra_env) {
  std::filesystem::create_directories(sandbox);
  display_ = std::make_unique<VirtualDisplay>(1280, 960);
  const int port = free_loopback_port();
  // No GPU under Xvfb: WebKit paints without compositing. The look comes
  // from GTK_THEME only when a test asks for one.
  std::map<std::string, std::optional<std::string>> changes = {{"DISPLAY", display_->name()},
                                                               {"WAYLAND_DISPLAY", std::nullopt},
                                                               {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                                               {"GDK_BACKEND", "x11"},
                                                               {"GTK_THEME", std::nullopt}};
  // Applied last, so a test's own value replaces a default: GTK_THEME=Adwaita:dark overrides the
  // nullopt above.
  for (const auto& [name, value] : extra_env) changes[name] = value;
  Environment env = environment_with(changes);
  driver_process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port), "--host=local"}, env,
      sandbox / "webdriver.log");
  driver_ = std::make_unique<WebDriver>(port);
  // The process was only just launched; a session request sent before it listens would fail.
  driver_->wait_ready();
  Json args = Json::array({"--automation", "--demo", "--sandbox", sandbox.string()});
  for (const auto& a : extra_args) args.push_back(a);
  driver_->new_session(
      Json{{"webkitgtk:browserOptions", {{"binary", app_executable().string()}, {"args", args}}}});
  driver_->set_script_timeout(std::chrono::seconds(30));
}

WindowSession::~WindowSession() {
  try {
    // A throw here would leave the destructor and end the test program, so it is swallowed and the
    // steps below still run.
    if (driver_) driver_->delete_session();
  } catch (...) {
  }
  driver_.reset();
  if (driver_process_) driver_process_->stop();
  display_.reset();
}

void WindowSession::wait_for_statuses() {
  // The count of three comes first because a page that has not rendered its tools yet also has no
  // busy or loading elements.
  driver_->wait_until(
      "return document.querySelectorAll('.tool').length === 3 && "
      "document.querySelectorAll('.tool-status[aria-busy]').length === 0 && "
      "document.querySelectorAll('.tool-status .pill.loading').length === 0",
      "the three statuses");
}

}  // namespace zephra::e2e
