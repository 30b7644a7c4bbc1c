#pragma once
// Where the program's own files lie. Run from its build folder (or, on
// Windows, from its installation folder) everything sits beside the
// executable. Installed on Linux the files follow the system's layout: the
// executable in <prefix>/bin, its data (page, icon, root certificates) in
// <prefix>/share/zephra-ondara and its window module in
// <prefix>/lib/zephra-ondara. Both are found from the executable's own
// location, so a package can be installed under any prefix.
#include <filesystem>

namespace zephra::platform {

// The data folder for an executable in `exe_dir`: <exe_dir>/../share/zephra-ondara
// when `exe_dir` is a "bin" folder beside such a folder, else `exe_dir`.
std::filesystem::path data_dir_for(const std::filesystem::path& exe_dir);
// The same for the folder of the program's loadable modules (lib/zephra-ondara).
std::filesystem::path module_dir_for(const std::filesystem::path& exe_dir);

// The two folders of the running program; std::system_error when the
// system cannot tell where the executable is.
std::filesystem::path program_data_dir();
std::filesystem::path program_module_dir();

}  // namespace zephra::platform
