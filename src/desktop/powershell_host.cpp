/*
 * Answers the process and package queries by running two fixed PowerShell scripts, and stops
 * processes with taskkill, either as a request to a whole tree or by force on a single id.
 * Starting the app is left to the platform layer.
 */
#include "desktop/powershell_host.h"

#include "desktop/desktop_host.h"
#include "desktop/run.h"
#include "platform/env.h"
#include "platform/process_host.h"

namespace zephra {

namespace {

class PowerShellHost : public DesktopHost {
 public:
  Json query_processes() override { return _powershell(PROCESS_QUERY_SCRIPT); }
  Json query_package() override { return _powershell(PACKAGE_QUERY_SCRIPT); }
  void close_tree(long long pid) override { _run({"taskkill.exe", "/PID", std::to_string(pid), "/T"}, 12); }
  // taskkill cannot check the creation time; the caller matched it just before.
  void force_end(long long pid, const std::string&) override {
    // No /T here, so children are not taken along; WindowsDesktop::stop() checks and ends them one
    // by one.
    _run({"taskkill.exe", "/PID", std::to_string(pid), "/F"}, 10);
  }
  void open_app(const std::string& app_user_model_id) override { platform::open_shell_app(app_user_model_id); }
  void start_executable(const std::string& path) override {
    platform::start_program(platform::path_from_utf8(path));
  }
};

}  // namespace

std::shared_ptr<DesktopHost> make_powershell_host() { return std::make_shared<PowerShellHost>(); }

}  // namespace zephra
