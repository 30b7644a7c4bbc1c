// Where the running program lies, on Win32.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/self_path.h"
#include "wine_host.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;

// Compares the platform's idea of the running executable and its folder with what Windows reports
// for the module. It also expects the helper child program beside the executable, where the
// process tests need it. The second test checks that folder names with non-ASCII letters come
// through unchanged.
TEST(SelfPathTest, NamesThisExecutableAndItsFolder) {
  wchar_t module[32768];
  const DWORD n = GetModuleFileNameW(nullptr, module, 32768);
  ASSERT_GT(n, 0u);
  const fs::path exe = platform::executable_path();
  // n is the length without the terminator, so exactly the reported characters are compared.
  EXPECT_EQ(exe.wstring(), std::wstring(module, n));
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_EQ(exe.filename().wstring(), L"zephra_windows_tests.exe");
  EXPECT_EQ(platform::executable_dir(), exe.parent_path());
  EXPECT_TRUE(fs::is_regular_file(platform::executable_dir() / L"zephra_wintest_child.exe"));
}

TEST(SelfPathTest, WorksFromAFolderWithANonAsciiName) {
  // scripts/test-windows.sh runs this executable from ...\Usuários\João\bin.
  if (!wintest::in_throwaway_prefix()) GTEST_SKIP() << "the runner script chooses the folder";
  const fs::path dir = platform::executable_dir();
  EXPECT_EQ(dir.parent_path().filename().wstring(), L"Jo\u00E3o") << dir;
  EXPECT_EQ(dir.parent_path().parent_path().filename().wstring(), L"Usu\u00E1rios") << dir;
}

}  // namespace
}  // namespace zephra
