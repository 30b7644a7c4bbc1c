#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/browser.h"
#include "platform/wide.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "ole32.lib")
#endif

namespace zephra::platform {
namespace {

// ShellExecuteW may hand the request to shell extensions that are COM
// objects; the calling thread (a web-view worker, say) may not have COM
// initialised, so do it for the call. A thread already in another apartment
// keeps it (RPC_E_CHANGED_MODE) and is not uninitialised here.
class ShellComScope {
 public:
  ShellComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ShellComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ShellComScope(const ShellComScope&) = delete;
  ShellComScope& operator=(const ShellComScope&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

bool open_url(const BrowserRequest& request) {
  const std::string& url = request.url;
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  ShellComScope com;
  // ShellExecuteW reports success with a value above 32.
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

bool open_url(const std::string& url) { return open_url(BrowserRequest{url, std::nullopt}); }

}  // namespace zephra::platform
