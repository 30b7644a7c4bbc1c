/*
 * Finds the installed desktop app, closes it, starts it again and waits until its processes show
 * the expected mode. The constructor takes one snapshot of processes and installation; launch()
 * and the restart record rely on it, while stop() and the mode waits query the host again as they
 * go. Detection tries the package, then the running processes, then known folders. Running out of
 * choices or time ends in a ZephraEngineError with the text for that case.
 */
#include "desktop/process_control.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "core/errors.h"
#include "platform/env.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Comparing by component keeps the separator out of the order. As whole text "app-1/" would sort
// after "app-1.0/", since '/' follows '.'; as components "app-1" is a prefix of "app-1.0" and
// sorts first.
std::vector<std::string> lower_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) parts.push_back(lower_case(platform::path_to_utf8(part)));
  return parts;
}

bool starts_with_app_dash(const std::string& lower_name) { return lower_name.rfind("app-", 0) == 0; }

std::vector<fs::path> version_folder_executables(const fs::path& anthropic) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(anthropic, ec)) return found;
  for (const fs::directory_entry& folder : fs::directory_iterator(anthropic, ec)) {
    if (!starts_with_app_dash(lower_case(platform::path_to_utf8(folder.path().filename())))) continue;
    std::error_code inner;
    if (!folder.is_directory(inner)) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path(), inner))
      if (lower_case(platform::path_to_utf8(file.path().filename())) == "claude.exe") found.push_back(file.path());
  }
  // Greater-than gives descending order; "app-0.9.5" precedes "app-0.10.1" because '9' is above
  // '1' at the first difference.
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return lower_components(a) > lower_components(b); });
  return found;
}

Json restart_record(bool was_running, bool gateway) {
  Json record = Json::object();
  record["was_running"] = was_running;
  // Constant, because wait_for_mode builds the record only after it has seen a matching process.
  record["reopened"] = true;
  if (gateway) {
    record["gateway_mode"] = true;
  } else {
    record["account_mode"] = true;
    record["gateway_mode"] = false;
  }
  return record;
}

// Hands the options back so the check can sit inside the initialiser of host_ and run before a
// host is resolved.
const DesktopOptions& refuse_off_windows(const DesktopOptions& options) {
#ifndef _WIN32
  if (!options.allow_without_windows) throw ZephraEngineError(std::string(WINDOWS_ONLY_TEXT));
#endif
  return options;
}

}  // namespace

std::vector<fs::path> install_candidates(const fs::path& local) {
  std::vector<fs::path> candidates = {local / "Programs" / "Claude" / "Claude.exe",
                                      local / "AnthropicClaude" / "Claude.exe"};
  for (fs::path& p : version_folder_executables(local / "AnthropicClaude")) candidates.push_back(std::move(p));
  return candidates;
}

WindowsDesktop::WindowsDesktop() : WindowsDesktop(desktop_options()) {}

WindowsDesktop::WindowsDesktop(const DesktopOptions& options)
    : host_(resolve_desktop_host(refuse_off_windows(options))), timings_(options.timings) {
  // Must come before _detect(), which reads this list to find a running app's path.
  original_processes_ = desktop_processes(*host_);
  installation_ = _detect();
  was_running_ = !original_processes_.empty();
}

DesktopInstallation WindowsDesktop::_detect() const {
  const Json package = host_->query_package();
  if (package.is_object()) {
    const Json& path = member_or_null(package, "path");
    if (path.is_string() && is_desktop_executable(path.get_ref<const std::string&>())) {
      DesktopInstallation found{path.get<std::string>(), std::nullopt};
      const Json& aumid = member_or_null(package, "aumid");
      if (aumid.is_string()) found.app_user_model_id = aumid.get<std::string>();
      return found;
    }
  }
  if (!original_processes_.empty()) {
    const std::vector<ProcessInfo> roots = root_processes(original_processes_);
    // Roots can be empty although processes exist, when their parent ids form a loop; the first
    // process then gives the path.
    return {roots.empty() ? original_processes_.front().path : roots.front().path, std::nullopt};
  }
  for (const fs::path& candidate : install_candidates(local_app_data_folder())) {
    std::error_code ec;
    // The error code overload turns an unreadable path into "not a file", so the search moves on;
    // a folder named Claude.exe is passed over too.
    if (fs::is_regular_file(candidate, ec)) return {platform::path_to_utf8(candidate), std::nullopt};
  }
  throw ZephraEngineError(std::string(DESKTOP_NOT_FOUND_TEXT));
}

void WindowsDesktop::stop() {
  // Queries anew instead of using original_processes_, since the app may have been started or
  // closed after the constructor ran.
  const std::vector<ProcessInfo> running = desktop_processes(*host_);
  if (running.empty()) return;
  for (const ProcessInfo& root : root_processes(running)) host_->close_tree(root.pid);

  const auto deadline = Clock::now() + timings_.stop_grace;
  std::vector<ProcessInfo> remaining = desktop_processes(*host_);
  while (!remaining.empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(timings_.stop_poll);
    remaining = desktop_processes(*host_);
  }

  // The list is stale by now: force a process only while the same id still
  // belongs to the process that was created at the same time.
  for (const ProcessInfo& process : remaining) {
    // Queried again for each process, because forcing one may end others or free their ids for
    // reuse.
    const std::vector<ProcessInfo> fresh = desktop_processes(*host_);
    const bool same = std::any_of(fresh.begin(), fresh.end(), [&](const ProcessInfo& p) {
      return p.pid == process.pid && p.created == process.created;
    });
    if (same) host_->force_end(process.pid, process.created);
  }
  if (!desktop_processes(*host_).empty()) throw ZephraEngineError(std::string(DESKTOP_NOT_STOPPED_TEXT));
}

void WindowsDesktop::launch() {
  if (installation_.app_user_model_id)
    host_->open_app(*installation_.app_user_model_id);
  else
    host_->start_executable(installation_.executable);
}

Json WindowsDesktop::wait_for_gateway_mode(const fs::path& profile_root,
                                           std::optional<std::chrono::milliseconds> timeout) {
  return wait_for_mode(profile_root, timeout, true);
}

Json WindowsDesktop::wait_for_account_mode(const fs::path& profile_root,
                                           std::optional<std::chrono::milliseconds> timeout) {
  return wait_for_mode(profile_root, timeout, false);
}

// The two modes are opposite answers to one question: gateway wants a folder equal to the target,
// account wants one that differs. A timeout of zero or less fails without a query.
Json WindowsDesktop::wait_for_mode(const fs::path& profile_root, std::optional<std::chrono::milliseconds> timeout,
                                   bool gateway) {
  const std::string target = comparable_folder(platform::path_to_utf8(profile_root));
  const auto deadline = Clock::now() + timeout.value_or(timings_.mode_wait);
  while (Clock::now() < deadline) {
    for (const ProcessInfo& process : desktop_processes(*host_)) {
      // Without a folder nothing is known about the mode; counting it as different would confirm
      // account mode by mistake.
      if (!process.user_data_dir) continue;
      const bool same = comparable_folder(*process.user_data_dir) == target;
      if (same == gateway) return restart_record(was_running_, gateway);
    }
    std::this_thread::sleep_for(timings_.mode_poll);
  }
  throw ZephraEngineError(std::string(gateway ? GATEWAY_MODE_NOT_SEEN_TEXT : ACCOUNT_MODE_NOT_SEEN_TEXT));
}

}  // namespace zephra
