// The file-system seam's Win32 side, called directly.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <set>
#include <string>

#include "platform/fs.h"
#include "testing/test_env.h"
#include "text_checks.h"
#include "win32_probe.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// Checks file creation, replacement, times, attributes, the clock and random bytes by calling the
// platform functions and reading the result back another way. The fixture makes a folder "w" under
// a temporary user root, and the file tests work in there. Times and attributes are compared with
// what the wintest probe reads through Win32, so an error that cancels out between a platform
// setter and its getter still shows. The clock and random tests need no files and stand outside
// the fixture.
class FsSeamTest : public ::testing::Test {
 protected:
  testing::TempUser user;
  fs::path dir = user.root() / "w";

  void SetUp() override { fs::create_directories(dir); }
};

TEST_F(FsSeamTest, NewFileIsCreatedWithExactBytes) {
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // The i >> 11 term shifts the pattern every 2048 bytes: byte 0 is 0, while byte 2048 is 14336 +
  // 1, which truncates to 1. Neighbouring blocks written in the wrong order therefore change the
  // content.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 11));
  platform::write_new_file_synced(dir / "big.bin", content);
  EXPECT_EQ(read_bytes(dir / "big.bin"), content);
}

TEST_F(FsSeamTest, AnExistingFileIsNeverOpened) {
  write_bytes(dir / "taken.tmp", "someone else's");
  try {
    platform::write_new_file_synced(dir / "taken.tmp", "ours");
    // FAIL records the failure and returns from the test; it throws nothing, so the catch below
    // sees only errors from the call.
    FAIL() << "an existing file was reused";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
  }
  EXPECT_EQ(read_bytes(dir / "taken.tmp"), "someone else's");
}

TEST_F(FsSeamTest, ReplaceFileMovesOntoAMissingOrExistingDestination) {
  write_bytes(dir / "a.tmp", "first");
  platform::replace_file(dir / "a.tmp", dir / "out.json");
  write_bytes(dir / "b.tmp", "second");
  platform::replace_file(dir / "b.tmp", dir / "out.json");
  EXPECT_EQ(read_bytes(dir / "out.json"), "second");
  // Both temporary names must be gone, which tells a move from a copy.
  EXPECT_EQ(wintest::names_in(dir), std::vector<std::wstring>{L"out.json"});
  EXPECT_THROW(platform::replace_file(dir / "gone.tmp", dir / "out.json"), fs::filesystem_error);
  EXPECT_EQ(read_bytes(dir / "out.json"), "second");
}

TEST_F(FsSeamTest, ModificationTimeRoundTripsAt100Nanoseconds) {
  write_bytes(dir / "f", "x");
  // Each value is a multiple of 100, since a file time cannot hold a finer step. One day,
  // 86'400'000'000'000 ns, becomes 864'000'000'000 ticks and, with the 1601 offset,
  // 116445600000000000.
  for (long long ns : {1'600'000'000'123'456'700LL, 86'400'000'000'000LL, 2'000'000'000'000'000'100LL}) {
    platform::set_modification_time_ns(dir / "f", ns);
    EXPECT_EQ(platform::modification_time_ns(dir / "f"), ns);
    // The same instant as Win32 sees it: ticks since 1601.
    EXPECT_EQ(wintest::facts(dir / "f").write_ticks, static_cast<unsigned long long>(ns / 100) + 116444736000000000ULL);
  }
}

TEST_F(FsSeamTest, CopyFileMetadataCopiesTimesAndAttributesExactly) {
  write_bytes(dir / "from", "a");
  write_bytes(dir / "to", "b");
  // The two times lie about ten hours apart, so swapping them would fail, and their last digits
  // are non-zero, so rounding would too.
  const unsigned long long write = 133'000'000'001'234'567ULL, access = 133'000'360'009'876'543ULL;
  ASSERT_TRUE(wintest::set_times(dir / "from", write, access));
  ASSERT_TRUE(SetFileAttributesW((dir / "from").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  platform::copy_file_metadata(dir / "from", dir / "to");
  const wintest::FileFacts to = wintest::facts(dir / "to");
  EXPECT_EQ(to.write_ticks, write);
  EXPECT_EQ(to.access_ticks, access);
  // The mask leaves out other bits, such as the archive attribute, which the system may set by
  // itself.
  EXPECT_EQ(to.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});

  // Copying again from a plain source takes the attributes away again; the
  // read-only target still accepts its new times.
  ASSERT_TRUE(SetFileAttributesW((dir / "from").c_str(), FILE_ATTRIBUTE_NORMAL));
  platform::copy_file_metadata(dir / "from", dir / "to");
  EXPECT_EQ(wintest::facts(dir / "to").attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  EXPECT_EQ(read_bytes(dir / "to"), "b");
}

TEST_F(FsSeamTest, TimesOfAMissingFileAreAnError) {
  EXPECT_THROW(platform::modification_time_ns(dir / "missing"), fs::filesystem_error);
  EXPECT_THROW(platform::set_modification_time_ns(dir / "missing", 1), fs::filesystem_error);
}

TEST(FsClockTest, NowAgreesWithTheSystemClock) {
  const long long ours = platform::now_unix_nanoseconds();
  const long long std_now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_LT(std::llabs(ours - std_now), 60LL * 1'000'000'000LL);  // same epoch, same unit
}

TEST(FsRandomTest, RandomBytesAndHex) {
  EXPECT_EQ(platform::random_bytes(0), "");
  EXPECT_EQ(platform::random_bytes(32).size(), 32u);
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string hex = platform::random_hex(8);
    // Eight random bytes give 16 hex digits.
    EXPECT_TRUE(wintest::all_of(hex, wintest::kHexDigits, 16)) << hex;
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace zephra
