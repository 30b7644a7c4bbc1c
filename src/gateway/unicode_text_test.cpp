/*
 * Compares is_space_char with ICU's own answers over the ASCII range, then runs a table of mixed
 * texts through title case, lower case and a trip to UTF-8 and back.
 */
#include "gateway/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace zephra {
namespace {

// ASCII is answered without ICU: it must answer as ICU does.
TEST(UnicodeText, AsciiSpaceAnswersAsIcuDoes) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const auto cp = static_cast<UChar32>(c);
    const UCharDirection bidi = u_charDirection(cp);
    const bool icu = u_charType(cp) == U_SPACE_SEPARATOR || bidi == U_WHITE_SPACE_NEUTRAL ||
                     bidi == U_BLOCK_SEPARATOR || bidi == U_SEGMENT_SEPARATOR;
    EXPECT_EQ(is_space_char(c), icu) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  // Samples from the ICU branch, beyond the loop's range: U+0085 counts by its bidi class, U+3000
  // is a space separator, and U+00E7 is a letter.
  EXPECT_TRUE(is_space_char(U'\u0085'));
  EXPECT_TRUE(is_space_char(U'\u3000'));
  EXPECT_FALSE(is_space_char(U'\u00E7'));
}

TEST(UnicodeText, CaseAndConversionSameWithAndWithoutAscii) {
  struct Case {
    std::u16string text, title, lower;
  } cases[] = {
      {u"gpt-4o mini", u"Gpt-4O Mini", u"gpt-4o mini"},
      {u"CLAUDE_opus 120b", u"Claude_Opus 120B", u"claude_opus 120b"},
      {u"ação ÉCOLE", u"Ação École", u"ação école"},
      {u"straße", u"Straße", u"straße"},
      {u"İSTANBUL x", u"İstanbul X", u"i̇stanbul x"},  // root locale: no Turkish rules
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title_case(c.text), c.title) << to_utf8(c.text);
    // The lower case of "İ" is "i" plus a combining dot, two units from one, so that row also
    // checks that the result may outgrow its input.
    EXPECT_EQ(lower_case(c.text), c.lower) << to_utf8(c.text);
    EXPECT_EQ(to_utf16(to_utf8(c.text)), c.text);
  }
  EXPECT_EQ(to_utf8(u"model-1"), "model-1");
  EXPECT_EQ(to_utf16("a\xFF" "b"), u"a\uFFFDb");  // invalid UTF-8 still becomes U+FFFD
}

}  // namespace
}  // namespace zephra
