/*
 * Reaches the environment through the wide-character Windows calls, converting names and values
 * with widen and narrow at each crossing.
 */
#include <windows.h>

#include <system_error>
#include <vector>

#include "platform/env.h"
#include "platform/wide.h"

namespace zephra::platform {

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wname = widen(name);
  // Cleared first, because a zero size can also mean an empty value and a stale error could be
  // mistaken for a missing variable.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The size counts the terminating null, the second call's result does not: for abc they are 4
  // and 3.
  std::vector<wchar_t> buffer(size);
  DWORD got = GetEnvironmentVariableW(wname.c_str(), buffer.data(), size);
  return narrow(std::wstring(buffer.data(), got));
}

void set_env(const std::string& name, const std::string& value) {
  if (!SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()))
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetEnvironmentVariableW");
}

void unset_env(const std::string& name) { SetEnvironmentVariableW(widen(name).c_str(), nullptr); }

std::filesystem::path home_folder() {
  if (auto profile = get_env("USERPROFILE"); profile && !profile->empty()) return path_from_utf8(*profile);
  auto drive = get_env("HOMEDRIVE");
  auto home = get_env("HOMEPATH");
  // HOMEPATH carries no drive, so C: and \Users\ana join into C:\Users\ana.
  if (drive && home) return path_from_utf8(*drive + *home);
  return std::filesystem::path(L"C:\\");
}

std::filesystem::path path_from_utf8(const std::string& text) { return std::filesystem::path(widen(text)); }
std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.wstring()); }

}  // namespace zephra::platform
