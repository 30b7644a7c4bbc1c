/*
 * Tables of WinHTTP texts and the libcurl texts expected from them, covering precedence, letter
 * case, empty values and patterns that must vanish. Off Windows, a last test checks that no system
 * proxy is reported.
 */
#include "platform/proxy.h"

#include <gtest/gtest.h>

namespace zephra::platform {
namespace {

// "https=;http=h1:80" yields nothing because an entry with an empty address is skipped and the
// http entry does not serve HTTPS.
TEST(ProxyForHttps, TakesTheHttpsEntryThenTheGenericOneThenSocks) {
  struct Case {
    const char* list;
    std::optional<std::string> expected;
  } cases[] = {
      {"proxy.corp:8080", "proxy.corp:8080"},
      {"http://proxy.corp:3128", "http://proxy.corp:3128"},
      {"http=h1:80;https=h2:443", "h2:443"},
      {"HTTPS=h2:443 http=h1:80", "h2:443"},
      {"http=h1:80;generic:8080", "generic:8080"},
      {"http=h1:80", std::nullopt},  // only plain HTTP goes through it: HTTPS goes direct
      {"ftp=f:21;socks=s:1080", "socks4://s:1080"},
      {"https=;http=h1:80", std::nullopt},
      {"", std::nullopt},
      {" ; ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_for_https(c.list), c.expected) << c.list;
}

// Results keep the order of the input, with the loopback names last, so the expected strings are
// compared whole. In the final case only the plain host survives: "300.*" fails the octet range
// and the other two hold stars in unsupported places.
TEST(NoProxyFromBypass, TranslatesWhatLibcurlCanExpress) {
  const std::string loopback = "localhost,127.0.0.1,::1";
  struct Case {
    const char* bypass;
    std::string expected;
  } cases[] = {
      {"", loopback},
      {"<local>", loopback},
      {"*.corp.example;intranet", ".corp.example,intranet," + loopback},
      {"10.*, 192.168.1.*  172.16.*", "10.0.0.0/8,192.168.1.0/24,172.16.0.0/16," + loopback},
      {"*", "*," + loopback},
      {"<-loopback>;Host.Example", "host.example"},
      {"*corp*;300.*;a.*.b;http://plain.example", "plain.example," + loopback},
  };
  for (const auto& c : cases) EXPECT_EQ(no_proxy_from_bypass(c.bypass), c.expected) << c.bypass;
}

TEST(SystemProxy, IsLeftToLibcurlsEnvironmentHandlingOffWindows) {
#ifndef _WIN32
  EXPECT_EQ(system_proxy(), std::nullopt);
#endif
}

}  // namespace
}  // namespace zephra::platform
