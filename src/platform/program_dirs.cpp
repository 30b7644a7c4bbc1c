/*
 * Both lookups share one rule that differs only in the middle folder, "share" or "lib", and the
 * program_ variants feed it the running executable's folder.
 */
#include "platform/program_dirs.h"

#include <system_error>

#include "platform/self_path.h"

namespace zephra::platform {
namespace fs = std::filesystem;
namespace {

constexpr const char* PROGRAM_FOLDER = "zephra-ondara";

fs::path installed_or_beside(const fs::path& exe_dir, const char* kind) {
  if (exe_dir.filename() != "bin") return exe_dir;
  const fs::path installed = exe_dir.parent_path() / kind / PROGRAM_FOLDER;
  std::error_code ec;
  // With the error_code overload a missing or unreadable folder gives false instead of throwing,
  // so exe_dir is returned.
  return fs::is_directory(installed, ec) ? installed : exe_dir;
}

}  // namespace

fs::path data_dir_for(const fs::path& exe_dir) { return installed_or_beside(exe_dir, "share"); }
fs::path module_dir_for(const fs::path& exe_dir) { return installed_or_beside(exe_dir, "lib"); }

fs::path program_data_dir() { return data_dir_for(executable_dir()); }
fs::path program_module_dir() { return module_dir_for(executable_dir()); }

}  // namespace zephra::platform
