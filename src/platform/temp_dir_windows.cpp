#include "platform/temp_dir.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "platform/fs.h"

namespace zephra::platform {

std::filesystem::path make_private_temp_dir(std::string_view prefix) {
  // The user's own temporary folder (under the profile, closed to other
  // users); a random name, and CreateDirectoryW never opens an existing one.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  static constexpr char HEX[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name(prefix);
    for (unsigned char b : random_bytes(6)) {
      name += HEX[b >> 4];
      name += HEX[b & 15];
    }
    const std::filesystem::path folder = base / std::filesystem::u8path(name);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
      throw std::filesystem::filesystem_error("CreateDirectoryW", folder,
                                              std::error_code(static_cast<int>(error), std::system_category()));
  }
  throw std::filesystem::filesystem_error("CreateDirectoryW", base, std::make_error_code(std::errc::file_exists));
}

}  // namespace zephra::platform
