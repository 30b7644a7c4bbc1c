// The per-user proxy as WinHTTP reports it, over settings this test writes
// where the system's network dialog keeps them (the user's
// DefaultConnectionSettings value). It changes the user's proxy, so it runs
// only in a throwaway Wine prefix, and puts the old value back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/proxy.h"
#include "wine_host.h"

namespace zephra::platform {
namespace {

// Writes binary connection settings for the current user and checks what system_proxy makes of
// them. settings_blob builds the record, write stores it, and the next system_proxy call has to
// see the change, so the cases depend on a fresh read each time. The fixture keeps the value it
// found and restores it afterwards. Outside the throwaway prefix the settings are not touched.
constexpr const wchar_t* kConnections = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
// These are bits that combine: kDirect | kFixedProxy is 3. A proxy text counts only when the
// kFixedProxy bit is set.
constexpr std::uint32_t kDirect = 1, kFixedProxy = 2, kScript = 4, kAutoDetect = 8;

// The value's layout: version 0x46, a change counter, the flags, then three
// length-prefixed ANSI texts (proxy list, bypass list, script address).
std::vector<BYTE> settings_blob(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                                const std::string& script = "") {
  std::vector<BYTE> out;
  auto put32 = [&](std::uint32_t v) {
    // Lowest byte first, so 0x46 is stored as 46 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto put_text = [&](const std::string& text) {
    // The length counts bytes without a terminator: "proxy.corp:8080" is stored as 15 followed by
    // its 15 characters.
    put32(static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  };
  put32(0x46);
  put32(1);
  put32(flags);
  put_text(proxy);
  put_text(bypass);
  put_text(script);
  for (int i = 0; i < 8; ++i) put32(0);  // the rest of the record: unused here
  return out;
}

class WinHttpProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wintest::in_throwaway_prefix())
      GTEST_SKIP() << "changes the user's proxy settings: runs only in the throwaway Wine prefix of "
                      "scripts/test-windows.sh";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
    DWORD size = 0, type = 0;
    // The first query passes no buffer and only learns the size; the second one fetches the data.
    // saved_ stays empty if the value did not exist, which is how TearDown knows to delete the
    // value and not restore it.
    if (RegQueryValueExW(key_, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      saved_.emplace(size);
      RegQueryValueExW(key_, kValue, nullptr, &type, saved_->data(), &size);
    }
  }
  void TearDown() override {
    // After a skip the key was never opened, so there is nothing to restore or close.
    if (!key_) return;
    if (saved_)
      RegSetValueExW(key_, kValue, 0, REG_BINARY, saved_->data(), static_cast<DWORD>(saved_->size()));
    else
      RegDeleteValueW(key_, kValue);
    RegCloseKey(key_);
  }
  void write(const std::vector<BYTE>& blob) {
    ASSERT_EQ(RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> saved_;
};

TEST_F(WinHttpProxy, AFixedProxyReachesTheHttpsClientWithItsBypassList) {
  struct Case {
    const char* name;
    std::vector<BYTE> blob;
    std::optional<std::string> proxy;
    std::string no_proxy;
  };
  const Case cases[] = {
      {"one proxy for all", settings_blob(kDirect | kFixedProxy, "proxy.corp:8080", "*.corp.example;<local>"),
       "proxy.corp:8080", ".corp.example,localhost,127.0.0.1,::1"},
      {"per scheme", settings_blob(kDirect | kFixedProxy, "http=h1:80;https=h2:443", "10.*"), "h2:443",
       "10.0.0.0/8,localhost,127.0.0.1,::1"},
      {"HTTP only: HTTPS goes direct", settings_blob(kDirect | kFixedProxy, "http=h1:80", ""), std::nullopt, ""},
      {"proxy written but switched off", settings_blob(kDirect, "proxy.corp:8080", ""), std::nullopt, ""},
      {"configuration script only", settings_blob(kDirect | kScript, "", "", "http://wpad.corp/proxy.pac"),
       std::nullopt, ""},
      {"automatic detection only", settings_blob(kDirect | kAutoDetect, "", ""), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    write(c.blob);
    const std::optional<ProxySettings> found = system_proxy();
    // Must be an ASSERT: past this line a found proxy implies an expected one, so *c.proxy below
    // is valid.
    ASSERT_EQ(found.has_value(), c.proxy.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->proxy, *c.proxy) << c.name;
    EXPECT_EQ(found->no_proxy, c.no_proxy) << c.name;
  }
  // TearDown still puts the saved value back after this deletion.
  RegDeleteValueW(key_, kValue);
  EXPECT_EQ(system_proxy(), std::nullopt) << "no settings at all: direct";
}

}  // namespace
}  // namespace zephra::platform
