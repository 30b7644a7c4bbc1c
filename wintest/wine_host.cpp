/*
 * Tells the tests about their host: the throwaway check needs both Wine and an environment flag of
 * exactly "1", and the child program is located from the running executable's own path.
 */
#include "wine_host.h"

#include <windows.h>

#include <string>

#include "platform/env.h"
#include "testing/wine.h"

namespace zephra::wintest {

bool running_under_wine() { return testing::running_under_wine(); }

bool in_throwaway_prefix() {
  return running_under_wine() && platform::get_env("ZEPHRA_WINE_THROWAWAY_PREFIX").value_or("") == "1";
}

std::filesystem::path child_program() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      // A truncated result returns the full buffer size, so only a smaller n is a complete path.
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::filesystem::path(buffer).parent_path() / L"zephra_wintest_child.exe";
}

}  // namespace zephra::wintest
