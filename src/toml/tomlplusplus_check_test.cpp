#include "toml/tomlplusplus_check.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "testing/test_env.h"

namespace zephra::toml {
namespace {

// With its assertions on, toml++ 3.3 aborts inside its key parser on these
// (checked with a plain build of toml++); here they must be refusals.
TEST(CheckWithTomlplusplus, InputsThatTripItsAssertionsAreRefusedNotAborted) {
  // The texts of toml-test's invalid/key/single-open-bracket,
  // invalid/table/bare-invalid-character-01, invalid/table/dot,
  // invalid/table/dotdot and invalid/table/no-close-04.
  for (const char* text : {"[\n", "[!]\nk = 123\n", "[.]\nk = 1\n", "[..]\nk = 1\n", "[\n"}) {
    EXPECT_THROW(check_with_tomlplusplus(text), MalformedDataError) << text;
  }
  for (const char* text : {"[", "[.]", "[a..b]", "[]", "[[]]", "[a.]", "[ . ]"}) {
    EXPECT_THROW(check_with_tomlplusplus(text), MalformedDataError) << text;
  }
}

// toml++'s Unicode tables reach __builtin_unreachable() on these characters
// (undefined behaviour, caught by the sanitizer builds); valid text with them
// must simply pass.
TEST(CheckWithTomlplusplus, NonAsciiTextNeverReachesItsUnicodeTables) {
  EXPECT_NO_THROW(
      check_with_tomlplusplus("s = \"\"\"\\\n\xC2\xA7\"\"\"\n# \xC2\xA7 \xE2\x80\x83 \xF0\x9F\x98\x80\n"));
  EXPECT_NO_THROW(check_with_tomlplusplus("\xEF\xBB\xBF\"\xC2\xA7\" = '\xE3\x80\x80'\n"));
  EXPECT_THROW(check_with_tomlplusplus("\xC2\xA7 = 1\n"), MalformedDataError);        // not a bare key
  EXPECT_THROW(check_with_tomlplusplus("a =\xE3\x80\x80 1\n"), MalformedDataError);   // not a blank
  EXPECT_THROW(check_with_tomlplusplus("s = \"\xC3\x28\"\n"), MalformedDataError);    // not UTF-8
  EXPECT_THROW(check_with_tomlplusplus("s = \"\\\xC2\xA7\"\n"), MalformedDataError);  // not an escape
  // Distinct keys stay distinct.
  EXPECT_NO_THROW(check_with_tomlplusplus("\"\xC3\xA9\" = 1\n\"\xC3\xA8\" = 2\n\"@0000E9\" = 3\n'@' = 4\n"));
}

TEST(CheckWithTomlplusplus, AcceptsValidTomlAndRefusesTheRest) {
  EXPECT_NO_THROW(check_with_tomlplusplus("model = \"x\"\n[model_providers.zephra]\nname = \"Z\"\n"));
  EXPECT_NO_THROW(check_with_tomlplusplus(""));
  EXPECT_THROW(check_with_tomlplusplus("a = 1\na = 2\n"), MalformedDataError);
  EXPECT_THROW(check_with_tomlplusplus("a: 1\n"), MalformedDataError);
  EXPECT_THROW(check_with_tomlplusplus(std::string("a = \"x\0\"\n", 9)), MalformedDataError);
}

}  // namespace
}  // namespace zephra::toml
