// _backup on Win32: the copy keeps the source's times to the 100 ns tick and
// its read-only and hidden attributes; the source itself never changes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/files.h"
#include "platform/env.h"
#include "testing/test_env.h"
#include "text_checks.h"
#include "win32_probe.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// A week before "now" as FILETIME ticks, with a non-zero last digit so that a
// copy rounded to seconds (or microseconds) would show.
unsigned long long now_ticks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return wintest::ticks(now);
}

unsigned long long week_ago_ticks() {
  return (now_ticks() / 10'000'000ULL - 7ULL * 24 * 3600) * 10'000'000ULL + 1'234'567ULL;
}

struct AttributeCase {
  const char* name;
  DWORD attributes;
};

class BackupTest : public ::testing::TestWithParam<AttributeCase> {
 protected:
  testing::TempUser user;
  fs::path source = user.root() / "cfg" / "settings.json";

  void TearDown() override {
    // Read-only files would outlive the temporary user's clean-up.
    for (const auto& name : wintest::names_in(source.parent_path()))
      SetFileAttributesW((source.parent_path() / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
};

TEST_P(BackupTest, KeepsContentTimesAndAttributes) {
  write_bytes(source, "{\"a\": 1}\r\n");
  const unsigned long long written = week_ago_ticks();
  // Read an hour ago: newer than the last change and within a day, so a
  // "relatime" host file system under Wine leaves it alone when we read.
  const unsigned long long accessed = now_ticks() - 3'600ULL * 10'000'000ULL + 89ULL;
  ASSERT_TRUE(wintest::set_times(source, written, accessed));
  if (GetParam().attributes != 0) {
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), GetParam().attributes));
  }
  const wintest::FileFacts before = wintest::facts(source);

  std::optional<std::string> made = _backup(source);
  ASSERT_TRUE(made.has_value());
  // Facts first: reading the files below may move their access times.
  const wintest::FileFacts after = wintest::facts(source);
  const wintest::FileFacts copy = wintest::facts(platform::path_from_utf8(*made));

  // The returned text is the native path, UTF-8, with backslashes.
  const fs::path backup = platform::path_from_utf8(*made);
  EXPECT_EQ(made->find('/'), std::string::npos) << *made;
  EXPECT_EQ(backup.parent_path(), source.parent_path());
  const std::string name = platform::path_to_utf8(backup.filename());
  std::string_view stamp = name;
  EXPECT_TRUE(wintest::strip_prefix(stamp, "settings.json.bak-zephra-") && stamp.front() != '0' &&
              wintest::all_of(stamp, wintest::kDigits, 19))
      << *made;

  EXPECT_EQ(read_bytes(backup), "{\"a\": 1}\r\n");
  EXPECT_EQ(copy.write_ticks, written);
  // Copying the content reads the source, which may itself move the source's
  // access time (it does under Wine); the copy carries the source's value as
  // it stands after that read, like any copy of content followed by metadata.
  EXPECT_EQ(copy.access_ticks, after.access_ticks);
  if (after.access_ticks == accessed) {
    EXPECT_EQ(copy.access_ticks, accessed);
  } else {
    std::printf("note: reading the source moved its access time; only equality with it was checked\n");
  }
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  EXPECT_EQ(copy.attributes & kept, GetParam().attributes & kept);

  // The source is only read.
  EXPECT_EQ(after.write_ticks, before.write_ticks);
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(read_bytes(source), "{\"a\": 1}\r\n");
}

INSTANTIATE_TEST_SUITE_P(Win32, BackupTest,
                         ::testing::Values(AttributeCase{"Plain", 0},
                                           AttributeCase{"ReadOnly", FILE_ATTRIBUTE_READONLY},
                                           AttributeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN},
                                           AttributeCase{"ReadOnlyHidden",
                                                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}),
                         [](const ::testing::TestParamInfo<AttributeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(BackupMissingTest, NoFileGivesNothingAndCreatesNothing) {
  testing::TempUser user;
  EXPECT_EQ(_backup(user.root() / "cfg" / "settings.json"), std::nullopt);
  EXPECT_FALSE(fs::exists(user.root() / "cfg"));
}

}  // namespace
}  // namespace zephra
