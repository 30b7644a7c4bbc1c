/*
 * Hands a web URL to the Windows shell, which picks the default browser, and turns the shell's
 * numeric result into true or false.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/browser.h"
#include "platform/wide.h"
#include "platform/shell_com_windows.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "ole32.lib")
#endif

namespace zephra::platform {

bool open_url(const BrowserRequest& request) {
  const std::string& url = request.url;
  // Checked before the shell is called, because ShellExecuteW would open files and programs as
  // well. The match is case sensitive.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  // Must stay in scope until ShellExecuteW returns, since the shell may pass the work to
  // extensions that need COM.
  ShellComScope com;
  // ShellExecuteW reports success with a value above 32.
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

bool open_url(const std::string& url) { return open_url(BrowserRequest{url, std::nullopt}); }

}  // namespace zephra::platform
