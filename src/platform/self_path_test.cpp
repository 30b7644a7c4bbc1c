/*
 * Checks the path lookup against the running test program itself, whose file name must begin with
 * "zephra_platform_tests"; a suffix such as ".exe" is accepted.
 */
#include "platform/self_path.h"

#include <gtest/gtest.h>

namespace zephra::platform {
namespace {

TEST(SelfPath, NamesThisTestProgramAndItsFolder) {
  const auto exe = executable_path();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(exe));
  EXPECT_EQ(exe.filename().string().rfind("zephra_platform_tests", 0), 0u) << exe;
  EXPECT_EQ(executable_dir(), exe.parent_path());
}

}  // namespace
}  // namespace zephra::platform
