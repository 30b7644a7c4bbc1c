// The data-protection seam on Win32 (CryptProtectData / CryptUnprotectData
// for the current user, no prompt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data_protection.h"
#include "platform/fs.h"

namespace zephra {
namespace {
using platform::DataProtectionRefused;
using platform::protect_for_user;
using platform::unprotect_for_user;

struct Payload {
  const char* label;
  std::string bytes;
};

std::vector<Payload> payloads() {
  return {
      {"Empty", ""},
      {"OneByte", "x"},
      {"CompactRecord",
       "{\"original\": {}, \"tool\": \"codex\", \"api_key\": \"zp_live_WindowsSeamKey_0123456789\", "
       "\"model\": \"op\xC3\xA7\xC3\xA3o \xF0\x9F\x9A\x80\"}"},
      {"BinaryWithNuls", std::string("\0\x01\xFF\0zz\0", 7)},
      {"Large", platform::random_bytes(200 * 1024)},
  };
}

class DataProtectionTest : public ::testing::TestWithParam<Payload> {};

TEST_P(DataProtectionTest, RoundTripsForTheSameUser) {
  const std::string& plain = GetParam().bytes;
  const std::string sealed = protect_for_user(plain);
  EXPECT_FALSE(sealed.empty());
  if (plain.size() >= 8) {
    EXPECT_EQ(sealed.find(plain), std::string::npos) << "the plain bytes are visible";
  }
  EXPECT_EQ(unprotect_for_user(sealed), plain);
}

INSTANTIATE_TEST_SUITE_P(Win32, DataProtectionTest, ::testing::ValuesIn(payloads()),
                         [](const ::testing::TestParamInfo<Payload>& info) { return std::string(info.param.label); });

TEST(DataProtectionRefusalTest, AlteredTruncatedOrForeignBytesAreRefused) {
  const std::string plain = "{\"tool\": \"codex\", \"api_key\": \"zp_live_WindowsSeamKey_0123456789\"}";
  const std::string sealed = protect_for_user(plain);
  ASSERT_GT(sealed.size(), 64u);

  std::vector<std::pair<std::string, std::string>> bad = {
      {"empty", ""},
      {"truncated by one", sealed.substr(0, sealed.size() - 1)},
      {"first half", sealed.substr(0, sealed.size() / 2)},
      {"never sealed", platform::random_bytes(sealed.size())},
  };
  // One flipped bit in the encrypted part and in the integrity check at the
  // end. (Bytes appended after the blob are not in this list: the service
  // reads the blob's own lengths, and Wine opens such a blob.)
  for (size_t at : {sealed.size() - 1, sealed.size() - 20, sealed.size() - 40}) {
    std::string flipped = sealed;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    bad.emplace_back("bit flipped at " + std::to_string(at) + " of " + std::to_string(sealed.size()), flipped);
  }
  for (const auto& [label, bytes] : bad) {
    try {
      const std::string opened = unprotect_for_user(bytes);
      ADD_FAILURE() << label << ": opened instead of refused (" << opened.size() << " bytes)";
    } catch (const DataProtectionRefused& e) {
      EXPECT_EQ(std::string(e.what()).find("zp_live_"), std::string::npos) << label;
    }
  }
  // The intact bytes still open.
  EXPECT_EQ(unprotect_for_user(sealed), plain);
}

}  // namespace
}  // namespace zephra
