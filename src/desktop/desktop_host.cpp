/*
 * Keeps the process-wide desktop options behind a mutex and picks the host that acts on the app.
 * Readers get a copy, so a later change does not alter options already in use, although the host
 * pointer inside is shared. The scoped class restores what it found, so nested scopes must end in
 * reverse order.
 */
#include "desktop/desktop_host.h"

#include <mutex>

#include "platform/env.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

std::mutex options_mutex;
DesktopOptions& options_slot() {
  static DesktopOptions options;
  return options;
}

}  // namespace

DesktopOptions desktop_options() {
  std::lock_guard<std::mutex> lock(options_mutex);
  return options_slot();
}

void set_desktop_options(DesktopOptions options) {
  std::lock_guard<std::mutex> lock(options_mutex);
  options_slot() = std::move(options);
}

// The initializer copies the current options before the body replaces them.
ScopedDesktopOptions::ScopedDesktopOptions(DesktopOptions options) : previous_(desktop_options()) {
  set_desktop_options(std::move(options));
}

ScopedDesktopOptions::~ScopedDesktopOptions() { set_desktop_options(std::move(previous_)); }

fs::path local_app_data_folder() {
  // An empty value would make every install path relative to the current
  // folder; it counts as absent.
  if (auto local = platform::get_env("LOCALAPPDATA"); local && !local->empty())
    return platform::path_from_utf8(*local);
  return platform::home_folder() / "AppData" / "Local";
}

std::shared_ptr<DesktopHost> resolve_desktop_host(const DesktopOptions& options) {
  if (options.host) return options.host;
#ifdef _WIN32
  return make_powershell_host();
#else
  return make_process_table_host(local_app_data_folder());
#endif
}

}  // namespace zephra
