#pragma once
// The desktop window: one frameless GTK window showing the local page, whose
// script reaches the bridge's seven operations.
#include <filesystem>

#include "app/engine.h"
#include "core/json.h"

namespace zephra::app {

struct WindowOptions {
  std::filesystem::path page;  // must exist (checked by main)
  std::filesystem::path icon;  // optional: a missing icon leaves the default
  // Accept a WebDriver session (WebKitWebDriver starts us with --automation).
  bool automation = false;
  // Published to the page before its scripts run, as window.ZEPHRA_HOST
  // (e.g. the demo banner). Never holds a secret.
  Json host_info = Json::object();
};

// Runs the window until it closes; returns the program's exit status.
int run_window(Engine engine, const WindowOptions& options);

}  // namespace zephra::app
