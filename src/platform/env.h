#pragma once
// Environment variables and the user's folders, as UTF-8 text.
#include <filesystem>
#include <optional>
#include <string>

namespace zephra::platform {

// The variable's value, or nothing when it is absent (present-but-empty is "").
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// The user's home folder: USERPROFILE on Windows, HOME elsewhere (falling back
// to the password database when HOME is absent).
std::filesystem::path home_folder();

// A path from UTF-8 text and back, without the narrow code page on Windows.
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace zephra::platform
