/*
 * Asks Windows for the running module's path, retrying with a doubled buffer until the name fits;
 * the folder is derived from that path.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/self_path.h"

namespace zephra::platform {

std::filesystem::path executable_path() {
  // GetModuleFileNameW truncates silently when the buffer is short: grow it
  // until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                              "GetModuleFileNameW");
    // A truncated name returns the full buffer size, so only a smaller count proves that it fits.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // Doubling from 260 reaches 33280 on the eighth try, where the loop gives up.
    if (buffer.size() >= 32768)
      throw std::system_error(ERROR_INSUFFICIENT_BUFFER, std::system_category(), "GetModuleFileNameW");
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

}  // namespace zephra::platform
