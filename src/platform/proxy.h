#pragma once
// The proxy the user configured for this account, handed to the HTTPS client.
//
// Windows: WinHTTP's per-user configuration (the settings the system's
// network dialog writes), read on every request so a change applies at once.
// Only a fixed proxy is taken; automatic detection and configuration scripts
// are not followed (requests then go direct). POSIX: nothing here — libcurl
// reads the proxy environment variables (https_proxy, all_proxy, no_proxy)
// itself.
#include <optional>
#include <string>
#include <string_view>

namespace zephra::platform {

struct ProxySettings {
  std::string proxy;     // for libcurl: "host:port" or "scheme://host:port"
  std::string no_proxy;  // libcurl's list: hosts, domains (".example.com"), networks; "," between
};

// The fixed proxy for HTTPS requests, or nullopt when none applies.
std::optional<ProxySettings> system_proxy();

// WinHTTP's texts turned into libcurl's, kept testable on every platform.
//
// The proxy list: one "host:port" for every scheme, or "scheme=host:port"
// entries separated by ';' or white space. HTTPS takes its own entry, else
// the one without a scheme, else a "socks" entry; nullopt when none fits.
std::optional<std::string> proxy_for_https(std::string_view winhttp_proxy_list);
// The bypass list (';', ',' or white space between entries): "*.example.com"
// becomes ".example.com", "10.*" the network "10.0.0.0/8", "*" stays "*".
// Loopback names are added (WinHTTP never sends them to a proxy) unless the
// list holds "<-loopback>"; "<local>" (any name without a dot) and other
// patterns libcurl cannot express are left out.
std::string no_proxy_from_bypass(std::string_view winhttp_bypass_list);

}  // namespace zephra::platform
