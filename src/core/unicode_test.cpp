#include "core/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <string>

#include "core/icu_api.h"

namespace zephra {
namespace {

// ASCII is answered without ICU: it must answer as ICU does.
TEST(StripSpace, AsciiAnswersAsIcuDoes) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const bool icu = (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(static_cast<UChar32>(c));
    EXPECT_EQ(is_strip_space(c), icu) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u2028', U'\u202F', U'\u3000'})
    EXPECT_TRUE(is_strip_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {U'\u00E7', U'\u200B', U'\uFEFF'}) EXPECT_FALSE(is_strip_space(c));
}

TEST(StripSpace, TrimsBothEndsAndStopsAtIllFormedBytes) {
  struct Case {
    std::string text;
    std::string stripped;
  } cases[] = {
      {" \t gpt-6 \r\n", "gpt-6"},
      {"\x1C" "a b" "\x1F", "a b"},
      {"\u00A0\u3000ação\u2003\u00A0", "ação"},  // spaces beyond ASCII at both ends
      {"modelo\u00A0", "modelo"},
      {"x\xE3\x80", "x\xE3\x80"},              // a truncated sequence at the end stays
      {"x \x80", "x \x80"},                    // a stray continuation byte stays
      {"x\xE2\x80\x83\x80", "x\xE2\x80\x83\x80"},  // a space followed by a stray byte
      {"\xC2\xA0", ""},
      {"", ""},
      {"   ", ""},
      {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},  // a four-byte character before the space
  };
  for (const Case& c : cases) EXPECT_EQ(strip_unicode_space(c.text), c.stripped) << c.text;
}

// A command that reads only ASCII configuration never loads ICU; the first
// character beyond ASCII does. Each in a fresh process.
TEST(StripSpace, OnlyTextBeyondAsciiLoadsIcu) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        (void)strip_unicode_space(" \t https://gateway.example/v1 \n");
        std::exit(icu_loaded() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        (void)strip_unicode_space("\u3000modelo\u00A0");
        std::exit(icu_loaded() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zephra
