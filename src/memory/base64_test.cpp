/*
 * Checks the encoder and the strict decoder against fixed pairs, a round trip over all byte
 * values, and a list of malformed texts.
 */
#include "memory/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zephra {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string bytes, text;
  };
  // One to six bytes pass through each padding length twice; the last row's explicit length keeps
  // its zero byte from ending the string.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    auto back = base64_decode_strict(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.bytes);
  }
  // 256 leaves a remainder of one after division by three, so this also ends in "==".
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(*base64_decode_strict(base64_encode(all)), all);
}

TEST(Base64, StrictReaderRefusesEverythingElse) {
  // "Z===" has a valid length: two "=" are taken as padding and the third fails the table lookup.
  const char* refused[] = {
      "Zg",          // padding cut off
      "Zg=",         // padding cut short
      "Zm8",         // padding cut off
      "Zg===",       // too much padding
      "Z===",        // three "="
      "Zg==Zg==",    // padding inside
      "Zm9v\nYmFy",  // line break
      "Zm9v\r\nYmFy",
      " Zm9v",  // white space
      "Zm9v ",
      "Zm9-",  // URL-safe alphabet
      "Zm9_",         "Zm9v*mFy", "=Zm9", "Zm9vYmFy\n",
  };
  for (const char* text : refused) EXPECT_FALSE(base64_decode_strict(text)) << text;
}

}  // namespace
}  // namespace zephra
