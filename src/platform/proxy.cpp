/*
 * Turns WinHTTP's proxy and bypass texts into the forms libcurl accepts. Both translations cut
 * their input with the same splitter, which drops empty pieces, and compare names in lower case.
 * They keep no state and call no system function, so they give the same result on every platform.
 */
#include "platform/proxy.h"

#include <cctype>
#include <vector>

namespace zephra::platform {
namespace {

std::vector<std::string> split(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next piece is
      // gathered.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "10.*" → "10.0.0.0/8", "192.168.1.*" → "192.168.1.0/24"; "" when the entry
// is not leading IPv4 octets followed by one final "*".
std::string ipv4_network(const std::string& entry) {
  if (!entry.ends_with(".*")) return {};
  const std::vector<std::string> octets = split(entry.substr(0, entry.size() - 2), ".");
  if (octets.empty() || octets.size() > 3) return {};
  for (const std::string& octet : octets) {
    if (octet.empty() || octet.size() > 3) return {};
    for (char c : octet)
      if (c < '0' || c > '9') return {};
    // The length and digit checks above keep std::stoi from throwing; "300" gets this far and is
    // refused here.
    if (std::stoi(octet) > 255) return {};
  }
  std::string network;
  for (std::size_t i = 0; i < 4; ++i) network += (i ? "." : "") + (i < octets.size() ? octets[i] : std::string("0"));
  return network + "/" + std::to_string(8 * octets.size());
}

}  // namespace

std::optional<std::string> proxy_for_https(std::string_view winhttp_proxy_list) {
  std::optional<std::string> https, any, socks;
  for (const std::string& entry : split(winhttp_proxy_list, "; \t\r\n")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      // The first entry of each kind wins; later ones of the same kind are ignored.
      if (!any) any = entry;
      continue;
    }
    const std::string scheme = lower(entry.substr(0, equals));
    const std::string address = entry.substr(equals + 1);
    if (address.empty()) continue;
    if (scheme == "https" && !https) https = address;
    // A socks address without its own scheme is marked as SOCKS4, because libcurl would take a
    // bare "host:port" for an HTTP proxy.
    if (scheme == "socks" && !socks)
      socks = address.find("://") == std::string::npos ? "socks4://" + address : address;
  }
  if (https) return https;
  if (any) return any;
  return socks;
}

std::string no_proxy_from_bypass(std::string_view winhttp_bypass_list) {
  std::vector<std::string> hosts;
  bool loopback = true;
  for (std::string entry : split(winhttp_bypass_list, ";, \t\r\n")) {
    entry = lower(entry);
    if (entry == "<-loopback>") {
      loopback = false;
      continue;
    }
    if (entry.starts_with('<')) continue;  // "<local>": not expressible
    if (const std::size_t scheme = entry.find("://"); scheme != std::string::npos) entry.erase(0, scheme + 3);
    if (entry == "*") {
      hosts.push_back(entry);
    } else if (entry.starts_with("*.") && entry.find('*', 1) == std::string::npos) {
      // Dropping only the star keeps the leading dot: "*.corp.example" becomes ".corp.example".
      hosts.push_back(entry.substr(1));
    } else if (const std::string network = ipv4_network(entry); !network.empty()) {
      hosts.push_back(network);
    } else if (entry.find('*') == std::string::npos && !entry.empty()) {
      // A star still present here, as in "*corp*" or "a.*.b", has no libcurl form, so the entry is
      // dropped.
      hosts.push_back(entry);
    }
  }
  if (loopback)
    for (const char* name : {"localhost", "127.0.0.1", "::1"}) hosts.push_back(name);
  std::string out;
  for (const std::string& host : hosts) out += (out.empty() ? "" : ",") + host;
  return out;
}

}  // namespace zephra::platform
