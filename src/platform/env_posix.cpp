/*
 * Reads and changes the process environment through the C library and finds the home folder from
 * it, with the password database and then the root folder as fallbacks; text and paths convert
 * without re-encoding.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/env.h"

namespace zephra::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_env(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    throw std::system_error(errno, std::generic_category(), "setenv");
}

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

std::filesystem::path home_folder() {
  // An empty HOME counts as absent, so the password entry decides instead.
  if (auto home = get_env("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path path_from_utf8(const std::string& text) { return std::filesystem::path(text); }
std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace zephra::platform
