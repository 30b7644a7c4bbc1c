#include "toml/tomlplusplus_check.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "testing/test_env.h"

namespace zephra::toml {
namespace {

// With its assertions on, toml++ 3.3 aborts inside its key parser on these
// (checked with a plain build of toml++); here they must be refusals.
TEST(CheckWithTomlplusplus, InputsThatTripItsAssertionsAreRefusedNotAborted) {
  for (const char* name : {"invalid/key/single-open-bracket.toml", "invalid/table/bare-invalid-character-01.toml",
                           "invalid/table/dot.toml", "invalid/table/dotdot.toml", "invalid/table/no-close-04.toml"}) {
    const std::string text = testing::read_bytes(testing::shared_dir() / "toml-test" / name);
    EXPECT_THROW(check_with_tomlplusplus(text), MalformedDataError) << name;
  }
  for (const char* text : {"[", "[.]", "[a..b]", "[]", "[[]]", "[a.]", "[ . ]"}) {
    EXPECT_THROW(check_with_tomlplusplus(text), MalformedDataError) << text;
  }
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
