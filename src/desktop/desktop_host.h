#pragma once
// What Claude Desktop control needs from the outside world, behind one small
// interface: on Windows, PowerShell queries, taskkill.exe and the shell; on
// POSIX (tests, the demo), the process table and signals, for a stand-in app.
// The algorithms above it (process_control.h) are the same for both.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/json.h"

namespace zephra {

class DesktopHost {
 public:
  virtual ~DesktopHost() = default;
  // Running app processes as the process query prints them: null (none), one
  // object or an array of objects with "pid", "parent", "path", "created" and
  // "user_data_dir".
  virtual Json query_processes() = 0;
  // The installed app package: null, or an object with "path" and "aumid".
  virtual Json query_package() = 0;
  // Asks the process and its tree to close; the outcome is not checked.
  virtual void close_tree(long long pid) = 0;
  // Ends that one process at once, without its tree; outcome not checked.
  virtual void force_end(long long pid, const std::string& created) = 0;
  // Starts the packaged app through the shell, by its application user model id.
  virtual void open_app(const std::string& app_user_model_id) = 0;
  // Starts an executable without arguments in its own folder, without waiting.
  virtual void start_executable(const std::string& path) = 0;
};

// Windows: PowerShell and taskkill.exe (both run with _run).
std::shared_ptr<DesktopHost> make_powershell_host();
// POSIX: processes of the current user whose executable lies inside `scope`
// (the local application-data folder), so a test or the demo can never touch
// anything outside its own sandbox.
std::shared_ptr<DesktopHost> make_process_table_host(const std::filesystem::path& scope);

// The waits of stopping and of the mode confirmation.
struct DesktopTimings {
  std::chrono::milliseconds stop_grace{8000};
  std::chrono::milliseconds stop_poll{400};
  std::chrono::milliseconds mode_wait{35000};
  std::chrono::milliseconds mode_poll{500};
};

struct DesktopOptions {
  // Off Windows the integration refuses to run unless this is set, which only
  // tests and the demo do (with a stand-in app).
  bool allow_without_windows = false;
  // When null: the PowerShell host on Windows, the process-table host
  // (scoped to the local application-data folder) elsewhere.
  std::shared_ptr<DesktopHost> host;
  DesktopTimings timings;
};

DesktopOptions desktop_options();
void set_desktop_options(DesktopOptions options);

// The host the options name, or the platform's own.
std::shared_ptr<DesktopHost> resolve_desktop_host(const DesktopOptions& options);

// Replaces the options for the scope's lifetime and puts the old ones back.
class ScopedDesktopOptions {
 public:
  explicit ScopedDesktopOptions(DesktopOptions options);
  ~ScopedDesktopOptions();
  ScopedDesktopOptions(const ScopedDesktopOptions&) = delete;
  ScopedDesktopOptions& operator=(const ScopedDesktopOptions&) = delete;

 private:
  DesktopOptions previous_;
};

// LOCALAPPDATA, or "AppData/Local" under the home folder when it is absent.
std::filesystem::path local_app_data_folder();

}  // namespace zephra
