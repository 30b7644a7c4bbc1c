/*
 * Pins down the decoding and filtering rules with tables of raw byte strings. Accepted input is
 * compared with its exact output, while refused input must throw MalformedDataError. No files are
 * read here.
 */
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
  // The literal is split because a hex escape takes every hex digit that follows: "\xBFa" would be
  // read as one escape.
  EXPECT_EQ(decode_utf8_drop_bom("\xEF\xBB\xBF"
                                 "a\r\n"),
            "a\r\n");
}

TEST(ControlCharacters, AreFoundAndDroppedWithBidiControlsAndBrokenBytes) {
  struct Case {
    std::string in, kept;
    bool has;
  } cases[] = {
      {"plain ação 模型 🙂", "plain ação 模型 🙂", false},
      {"esc\x1b[31m", "esc[31m", true},
      {"tab\tnul", "tabnul", true},
      {"del\x7f", "del", true},
      {"c1\xc2\x85\xc2\x9b", "c1", true},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp", false},  // U+00A0 is no control
      {"rlo\xe2\x80\xae alm\xd8\x9c lrm\xe2\x80\x8e rli\xe2\x81\xa7 pdi\xe2\x81\xa9", "rlo alm lrm rli pdi", true},
      {"zwj\xe2\x80\x8d", "zwj\xe2\x80\x8d", false},
      {"broken\xff\xc3", "broken", true},
  };
  // Only the offending character goes, not the sequence it introduces: without ESC, "[31m" remains
  // as plain text.
  for (const auto& c : cases) {
    EXPECT_EQ(has_control_or_bidi(c.in), c.has) << c.in;
    EXPECT_EQ(without_control_or_bidi(c.in), c.kept) << c.in;
  }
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
  // In order: a byte UTF-8 never uses, a cut-off pair, an overlong NUL, a surrogate, a value past
  // U+10FFFF, a stray continuation byte and a cut-off triple.
  const std::string bad[] = {"\xFF",  "\xC3",    "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "a\x80", "\xE2\x82"};
  for (const auto& b : bad) {
    EXPECT_FALSE(is_valid_utf8(b));
    EXPECT_THROW(decode_text(b), MalformedDataError);
  }
  // U+FFFF is a noncharacter, yet its encoding is well formed and must pass.
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80\xEF\xBF\xBF"));
}

}  // namespace
}  // namespace zephra
