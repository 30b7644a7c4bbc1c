#pragma once
// The real window in demo mode under our own Xvfb display, driven through
// WebKitWebDriver: display, driver and session start here and end (by PID)
// when this goes away.
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/e2e/child_process.h"
#include "app/e2e/virtual_display.h"
#include "app/e2e/webdriver.h"

namespace zephra::e2e {

class WindowSession {
 public:
  // `extra_args`: more program options (e.g. --gateway ... to attach to a
  // running simulator). `extra_env`: more environment for the program (e.g.
  // GTK_THEME to choose the light or dark look).
  explicit WindowSession(const std::filesystem::path& sandbox, const std::vector<std::string>& extra_args = {},
                         const std::map<std::string, std::optional<std::string>>& extra_env = {});
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  WebDriver& driver() { return *driver_; }
  // The X display the window is on (":42").
  const std::string& display_name() const { return display_->name(); }
  // Waits until the page has asked for the three statuses and shown them.
  void wait_for_statuses();

  // Whether this machine can run the window test at all.
  static bool available(std::string* missing);

 private:
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<ChildProcess> driver_process_;
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace zephra::e2e
