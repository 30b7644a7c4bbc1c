// The environment seam on Win32: absent and empty are different, values are
// UTF-8 on our side and UTF-16 in the process environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/env.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;

constexpr const char* kName = "ZEPHRA_WINTEST_VARIABLE";

// Reads the variable straight from Win32, so the tests can check the seam against something other
// than itself. The buffer exceeds the 32767-character limit, so a value always fits and n is its
// length without the terminator.
std::wstring win32_value(const wchar_t* name, bool* present) {
  wchar_t buffer[40000];
  // An empty value and a missing one both return 0; only the last error tells them apart. It is
  // cleared first so that an older ERROR_ENVVAR_NOT_FOUND can't make an empty value look absent.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(name, buffer, 40000);
  *present = !(n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND);
  return std::wstring(buffer, n);
}

TEST(EnvTest, AbsentEmptyAndSetAreDistinct) {
  testing::ScopedEnv env;
  env.unset(kName);
  EXPECT_EQ(platform::get_env(kName), std::nullopt);

  env.set(kName, "");
  EXPECT_EQ(platform::get_env(kName), std::optional<std::string>(""));
  bool present = false;
  EXPECT_EQ(win32_value(L"ZEPHRA_WINTEST_VARIABLE", &present), L"");
  EXPECT_TRUE(present);

  env.set(kName, "x");
  EXPECT_EQ(platform::get_env(kName), std::optional<std::string>("x"));

  // Goes through the platform call rather than the test helper, so removal by the seam itself is
  // checked on both sides.
  platform::unset_env(kName);
  EXPECT_EQ(platform::get_env(kName), std::nullopt);
  win32_value(L"ZEPHRA_WINTEST_VARIABLE", &present);
  EXPECT_FALSE(present);
}

TEST(EnvTest, ValuesCrossTheBoundaryAsUtf16) {
  testing::ScopedEnv env;
  // Covers a two-byte UTF-8 character and a four-byte one, which becomes a surrogate pair in
  // UTF-16.
  env.set(kName, "C:\\Users\\Jo\xC3\xA3o\\AppData \xF0\x9F\x9A\x80");
  bool present = false;
  EXPECT_EQ(win32_value(L"ZEPHRA_WINTEST_VARIABLE", &present), L"C:\\Users\\Jo\u00E3o\\AppData \U0001F680");

  // The other direction: set through Win32 as UTF-16, read back through the seam as UTF-8.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZEPHRA_WINTEST_VARIABLE", L"Usu\u00E1rios"));
  EXPECT_EQ(platform::get_env(kName), std::optional<std::string>("Usu\xC3\xA1rios"));
}

TEST(EnvTest, LongValuesAreReadWhole) {
  testing::ScopedEnv env;
  const std::string value(20000, 'v');  // far beyond MAX_PATH, below the 32767 limit
  env.set(kName, value);
  EXPECT_EQ(platform::get_env(kName), std::optional<std::string>(value));
}

TEST(EnvTest, NamesAreCaseInsensitiveOnWindows) {
  testing::ScopedEnv env;
  env.set(kName, "1");
  EXPECT_EQ(platform::get_env("zephra_wintest_variable"), std::optional<std::string>("1"));
}

// For each variable, nullopt means unset and "" means set but empty; the two are separate inputs
// to home_folder.
struct HomeCase {
  const char* label;
  std::optional<std::string> userprofile, homedrive, homepath;
  std::wstring expected;
};

class HomeFolderTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolderTest, FollowsUserProfileThenHomeDriveAndPath) {
  testing::ScopedEnv env;
  const HomeCase& c = GetParam();
  const std::pair<const char*, const std::optional<std::string>*> vars[] = {
      {"USERPROFILE", &c.userprofile}, {"HOMEDRIVE", &c.homedrive}, {"HOMEPATH", &c.homepath}};
  // Unsetting matters as much as setting: a USERPROFILE inherited from the real session would
  // otherwise win in the cases that leave it out.
  for (const auto& [name, value] : vars) {
    if (*value)
      env.set(name, **value);
    else
      env.unset(name);
  }
  EXPECT_EQ(platform::home_folder().wstring(), c.expected);
}

// A filled USERPROFILE wins over "D:" and "\other". An empty one counts as missing, so "D:" and
// "\Users\ana" are joined to D:\Users\ana. With none of the three set, the result is C:\.
INSTANTIATE_TEST_SUITE_P(
    Win32, HomeFolderTest,
    ::testing::Values(HomeCase{"UserProfile", "C:\\Users\\Jo\xC3\xA3o", "D:", "\\other", L"C:\\Users\\Jo\u00E3o"},
                      HomeCase{"EmptyUserProfile", "", "D:", "\\Users\\ana", L"D:\\Users\\ana"},
                      HomeCase{"NoUserProfile", std::nullopt, "E:", "\\home", L"E:\\home"},
                      HomeCase{"Nothing", std::nullopt, std::nullopt, std::nullopt, L"C:\\"}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zephra
