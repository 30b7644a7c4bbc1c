#include <windows.h>
// winhttp.h after windows.h.
#include <winhttp.h>

#include "platform/proxy.h"
#include "platform/wide.h"

namespace zephra::platform {
namespace {

// The strings WinHTTP hands over belong to the caller (GlobalFree).
struct IeProxyConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  ~IeProxyConfig() {
    if (config.lpszAutoConfigUrl) GlobalFree(config.lpszAutoConfigUrl);
    if (config.lpszProxy) GlobalFree(config.lpszProxy);
    if (config.lpszProxyBypass) GlobalFree(config.lpszProxyBypass);
  }
};

}  // namespace

std::optional<ProxySettings> system_proxy() {
  IeProxyConfig ie;
  // No settings at all (or unreadable ones) mean a direct connection.
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie.config) || !ie.config.lpszProxy) return std::nullopt;
  const std::optional<std::string> proxy = proxy_for_https(narrow(ie.config.lpszProxy));
  if (!proxy) return std::nullopt;
  return ProxySettings{*proxy, no_proxy_from_bypass(ie.config.lpszProxyBypass ? narrow(ie.config.lpszProxyBypass)
                                                                                 : std::string())};
}

}  // namespace zephra::platform
