// The per-user write lock and the regular-file read on Win32.
#include "platform/user_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/fs.h"
#include "platform/user_write_lock.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;

// The lock is tied to the returned object's lifetime, so this test depends on when each result is
// destroyed.
TEST(UserLockWindows, OneHolderAtATimeAndFreeAgainWhenClosed) {
  testing::TempUser user;
  const fs::path path = user.root() / "write.lock";
  auto first = platform::UserLock::try_acquire(path);
  ASSERT_NE(first, nullptr);
  // `first` is still alive, so this attempt from the same process must come back null at once.
  EXPECT_EQ(platform::UserLock::try_acquire(path), nullptr);
  first.reset();
  // Works only after the reset above; otherwise `first` would hold the lock until the end of the
  // test.
  EXPECT_NE(platform::UserLock::try_acquire(path), nullptr);
}

TEST(UserLockWindows, TheUsersWriteLockLivesInTheLocalDataFolder) {
  testing::TempUser user;
  auto held = platform::try_user_write_lock();
  ASSERT_TRUE(held.has_value());
  ASSERT_NE(held->held, nullptr);
  EXPECT_TRUE(fs::exists(user.local_app_data() / "Zephra" / "write.lock"));
  // `held` is still in scope here, which is what makes the second attempt come back empty.
  EXPECT_FALSE(platform::try_user_write_lock().has_value());
}

TEST(ReadRegularFileWindows, DevicesFoldersAndLargeFilesAreRefusedBeforeReading) {
  testing::TempUser user;
  fs::create_directories(user.root() / "folder");
  testing::write_bytes(user.root() / "big.json", std::string(2048, 'x'));
  testing::write_bytes(user.root() / "small.json", "{}");
  try {
    platform::read_regular_file("NUL", 1024);
    // Reached only if the call returns normally. An exception of another type gets past the catch
    // below and fails the test too.
    FAIL() << "the NUL device was read";
  } catch (const platform::FileRefused& e) {
    EXPECT_EQ(e.why, platform::FileRefused::Why::NotRegular);
  }
  try {
    platform::read_regular_file(user.root() / "big.json", 1024);
    FAIL() << "a file over the cap was read";
  } catch (const platform::FileRefused& e) {
    EXPECT_EQ(e.why, platform::FileRefused::Why::TooLarge);
  }
  // A folder surfaces as a filesystem_error, so there is no `why` to check.
  EXPECT_THROW(platform::read_regular_file(user.root() / "folder", 1024), fs::filesystem_error);
  // The cap is inclusive: "{}" is 2 bytes and is read in full with a cap of 2.
  EXPECT_EQ(platform::read_regular_file(user.root() / "small.json", 2), "{}");
}

}  // namespace
}  // namespace zephra
