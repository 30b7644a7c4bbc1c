#include "core/text.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace zephra {
namespace {

TEST(DecodeText, DropsOneBomAndNormalisesLineEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\rc\nd", "a\nb\nc\nd"},
      {"\xEF\xBB\xBF{}\r\n", "{}\n"},
      {"\r\r\n\n", "\n\n\n"},
      {"ação", "ação"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.in), c.out);
  EXPECT_EQ(decode_utf8_drop_bom("\xEF\xBB\xBF"
                                 "a\r\n"),
            "a\r\n");
}

TEST(DecodeText, OneByteOrderMarkIsTheLimit) {
  // JSON and TOML readers skip a mark of their own: a second one would pass.
  for (const std::string bytes : {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBF\xEF\xBB\xBF{}"}) {
    EXPECT_THROW(decode_text(bytes), MalformedDataError);
    EXPECT_THROW(decode_utf8_drop_bom(bytes), MalformedDataError);
  }
  EXPECT_EQ(decode_text("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");  // a mark inside the text is text
}

TEST(DecodeText, RefusesInvalidUtf8) {
  const std::string bad[] = {"\xFF",  "\xC3",    "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "a\x80", "\xE2\x82"};
  for (const auto& b : bad) {
    EXPECT_FALSE(is_valid_utf8(b));
    EXPECT_THROW(decode_text(b), MalformedDataError);
  }
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80\xEF\xBF\xBF"));
}

}  // namespace
}  // namespace zephra
