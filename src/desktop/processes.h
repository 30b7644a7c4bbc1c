#pragma once
// Recognising Claude Desktop's processes and the data folder they run on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zephra {

class DesktopHost;

// One running process of the app.
struct ProcessInfo {
  long long pid = 0;
  std::optional<long long> parent;          // nothing when the query gave no number
  std::string path;                         // passes is_desktop_executable
  std::string created;                      // only compared for equality
  std::optional<std::string> user_data_dir;  // the "--user-data-dir=" folder, if any

  Json to_json() const;
  bool operator==(const ProcessInfo&) const = default;
};

// Full Unicode lower case (as the app's folders are compared on Windows).
std::string lower_case(std::string_view text);

// The app's own "Claude.exe", told apart from other tools' executables of
// that name by the folders it lies in. Case and separators do not matter.
bool is_desktop_executable(std::string_view path);

// The folder named by "--user-data-dir=" at its first place on a command line
// (the name matched without regard to case): the text between double quotes,
// or else the run up to the next white space.
std::optional<std::string> user_data_dir_from_command_line(std::string_view command_line);

// The process query's answer as a list: null = none, an object = one, an
// array = its elements; only objects with an integer "pid" and a string
// "path" that passes is_desktop_executable are kept, in order.
std::vector<ProcessInfo> processes_from_query(const Json& answer);

// The app's running processes, through the host.
std::vector<ProcessInfo> desktop_processes(DesktopHost& host);
std::vector<ProcessInfo> desktop_processes();  // through the configured host

// The processes whose parent is not a process of the same list.
std::vector<ProcessInfo> root_processes(const std::vector<ProcessInfo>& processes);

// How folders are compared when the app's mode is confirmed. Windows: made
// absolute, normalised, "/" turned into "\" and lower-cased. POSIX: made
// absolute and normalised, compared as they are.
enum class PathStyle { windows, posix };
#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::posix;
#endif

// `folder` in comparable form, made absolute against `current_folder`.
std::string comparable_folder(std::string_view folder, PathStyle style, std::string_view current_folder);
// The same against the process's current folder, in the native style.
std::string comparable_folder(std::string_view folder);

}  // namespace zephra
