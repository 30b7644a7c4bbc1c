#pragma once
// COM for one ShellExecuteW call. Only Windows code includes this.
//
// ShellExecuteW may hand the request to shell extensions that are COM
// objects; the calling thread (a web-view worker, say) may not have COM
// initialised, so do it for the call. A thread already in another apartment
// keeps it (RPC_E_CHANGED_MODE) and is not uninitialised here.
#include <objbase.h>
#include <windows.h>

namespace zephra::platform {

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

}  // namespace zephra::platform
