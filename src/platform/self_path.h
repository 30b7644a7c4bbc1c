#pragma once
// Where the running program lies. Its data files (the page, the icon, the
// root-certificate set) sit in the executable's folder, whatever the working
// folder is.
#include <filesystem>

namespace zephra::platform {

// Full path of the running executable; std::system_error when the system
// cannot tell.
std::filesystem::path executable_path();
// The folder holding it: the program's data folder.
std::filesystem::path executable_dir();

}  // namespace zephra::platform
