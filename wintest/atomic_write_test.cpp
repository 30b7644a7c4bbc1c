// _atomic_write on Win32: MoveFileExW replaces the destination whole, and a
// refused replacement leaves the old state and no temporary file behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "core/files.h"
#include "testing/test_env.h"
#include "win32_probe.h"
#include "wine_host.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;
using wintest::temp_files_in;

class AtomicWriteTest : public ::testing::Test {
 protected:
  testing::TempUser user;
  fs::path dir = user.root() / "cfg";
  fs::path target = dir / "settings.json";
};

TEST_F(AtomicWriteTest, ReplacesTheFileByteForByte) {
  write_bytes(target, "{\"old\": true}\n");
  const std::string content = "{\r\n  \"novo\": \"configura\xC3\xA7\xC3\xA3o\"\r\n}\n";
  _atomic_write(target, content);
  EXPECT_EQ(read_bytes(target), content);  // no CR LF translation either way
  EXPECT_TRUE(temp_files_in(dir).empty());
  EXPECT_EQ(wintest::names_in(dir), std::vector<std::wstring>{L"settings.json"});
}

TEST_F(AtomicWriteTest, CreatesMissingFolders) {
  const fs::path deep = dir / "a" / "b" / "config.toml";
  _atomic_write(deep, "model = \"x\"\n");
  EXPECT_EQ(read_bytes(deep), "model = \"x\"\n");
  EXPECT_TRUE(temp_files_in(deep.parent_path()).empty());
}

TEST_F(AtomicWriteTest, ReplacesAHiddenFileWithAPlainNewOne) {
  // CreateFile(CREATE_ALWAYS) refuses hidden files; the rename must not. The
  // result is a new file: nothing of the old file's attributes carries over.
  write_bytes(target, "old");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
  _atomic_write(target, "new");
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(wintest::facts(target).attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(temp_files_in(dir).empty());
}

// A destination that cannot be replaced: the write fails with the OS error,
// the destination keeps its old state and no temporary file remains.
struct Refusal {
  const char* name;
  // Why Wine cannot show this case, when it cannot; the case then runs on
  // Windows only.
  const char* not_under_wine;
  // Prepares the destination; returns what undoes the obstacle afterwards.
  std::function<std::function<void()>(const fs::path&)> prepare;
};

class AtomicWriteRefusedTest : public AtomicWriteTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AtomicWriteRefusedTest, LeavesTheOldStateAndNoTemporaryFile) {
  if (GetParam().not_under_wine != nullptr && wintest::running_under_wine()) GTEST_SKIP() << GetParam().not_under_wine;
  std::function<void()> undo = GetParam().prepare(target);
  EXPECT_THROW(_atomic_write(target, "new content"), fs::filesystem_error);
  EXPECT_TRUE(temp_files_in(dir).empty());
  undo();
  if (fs::is_directory(target)) {
    EXPECT_EQ(read_bytes(target / "keep.txt"), "kept");
  } else {
    EXPECT_EQ(read_bytes(target), "old content");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Win32, AtomicWriteRefusedTest,
    ::testing::Values(
        Refusal{"NonEmptyFolder", nullptr,
                [](const fs::path& p) {
                  write_bytes(p / "keep.txt", "kept");
                  return std::function<void()>([] {});
                }},
        Refusal{"ReadOnlyFile",
                "Wine keeps the read-only attribute as Unix permission bits, and a rename onto a file "
                "whose write bits are off succeeds on Unix",
                [](const fs::path& p) {
                  write_bytes(p, "old content");
                  SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY);
                  return std::function<void()>([p] { SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL); });
                }},
        Refusal{"FileHeldOpenWithoutDeleteSharing", nullptr,
                [](const fs::path& p) {
                  write_bytes(p, "old content");
                  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                  EXPECT_NE(h, INVALID_HANDLE_VALUE);
                  return std::function<void()>([h] { CloseHandle(h); });
                }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephra
