// windows.h first: the shell headers need its types.
#include <windows.h>
// (a separate block, so the formatter keeps the order)
#include <objbase.h>
#include <shellapi.h>

#include "platform/folder_opener.h"
#include "platform/shell_com_windows.h"
#include "platform/wide.h"

namespace zephra::platform {

bool open_folder(const std::filesystem::path& folder, const std::optional<std::vector<std::string>>&) {
  std::error_code ec;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return false;
  ShellComScope com;
  // ShellExecuteW reports success with a value above 32.
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"explore", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace zephra::platform
