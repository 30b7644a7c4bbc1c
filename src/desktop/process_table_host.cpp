// The POSIX host: the stand-in app's processes straight from the process
// table, signals for stopping and posix_spawn for starting. Used by the tests
// and the demo; production on Windows uses the PowerShell host.
#include <system_error>

#include "desktop/desktop_host.h"
#include "desktop/processes.h"
#include "platform/env.h"
#include "platform/process_host.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

class ProcessTableHost : public DesktopHost {
 public:
  explicit ProcessTableHost(const fs::path& scope) : scope_(scope_text(scope)) {}

  Json query_processes() override {
    Json answer = Json::array();
    for (const platform::ProcessEntry& entry : platform::list_user_processes()) {
      if (!in_scope(entry.executable)) continue;
      Json item = Json::object();
      item["pid"] = entry.pid;
      item["parent"] = entry.parent;
      item["path"] = entry.executable;
      item["created"] = entry.started;
      std::optional<std::string> folder;
      if (entry.command_line) folder = user_data_dir_from_command_line(*entry.command_line);
      item["user_data_dir"] = folder ? Json(*folder) : Json();
      answer.push_back(std::move(item));
    }
    // Same shapes as PowerShell's printer: nothing, a bare object or an array.
    if (answer.empty()) return Json();
    if (answer.size() == 1) return answer[0];
    return answer;
  }

  Json query_package() override { return Json(); }  // no app packages here

  void close_tree(long long pid) override { platform::end_tree_politely(pid); }
  void force_end(long long pid, const std::string& created) override { platform::end_one_forcibly(pid, created); }
  void open_app(const std::string& app_user_model_id) override { platform::open_shell_app(app_user_model_id); }
  void start_executable(const std::string& path) override { platform::start_program(platform::path_from_utf8(path)); }

 private:
  // The executable path as the process table reports it (links resolved).
  static std::string scope_text(const fs::path& scope) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(scope), ec);
    std::string text = platform::path_to_utf8(ec ? scope : resolved);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }
  bool in_scope(const std::string& executable) const {
    return executable.size() > scope_.size() + 1 && executable.compare(0, scope_.size(), scope_) == 0 &&
           executable[scope_.size()] == '/';
  }

  std::string scope_;
};

}  // namespace

std::shared_ptr<DesktopHost> make_process_table_host(const fs::path& scope) {
  return std::make_shared<ProcessTableHost>(scope);
}

}  // namespace zephra
