/*
 * Checks try_user_write_lock inside a temporary user environment: a second holder is refused, an
 * empty LOCALAPPDATA gives a value without a lock, and an unusable lock path throws.
 */
#include "platform/user_write_lock.h"

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace zephra::platform {
namespace {
namespace fs = std::filesystem;

TEST(UserWriteLock, SecondHolderIsRefusedUntilTheFirstEnds) {
  zephra::testing::TempUser user;
  auto first = try_user_write_lock();
  ASSERT_TRUE(first.has_value());
  ASSERT_NE(first->held, nullptr);
  EXPECT_TRUE(fs::exists(user.local_app_data() / "Zephra" / "write.lock"));
  EXPECT_FALSE(try_user_write_lock().has_value());
  first.reset();
  EXPECT_TRUE(try_user_write_lock().has_value());
}

TEST(UserWriteLock, NoLocalFolderLeavesTheOperationToFailOnItsOwn) {
  zephra::testing::TempUser user;
  user.env().set("LOCALAPPDATA", "");
  auto lock = try_user_write_lock();
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(lock->held, nullptr);
}

TEST(UserWriteLock, ALockFileThatCannotBeUsedFailsClosed) {
  zephra::testing::TempUser user;
  const fs::path folder = user.local_app_data() / "Zephra";
  // Each case puts the wrong kind of item on the lock's path: a directory where the file belongs,
  // or a regular file where the folder belongs.
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& folder);
  } cases[] = {
      {"a folder in the lock file's place", [](const fs::path& f) { fs::create_directories(f / "write.lock"); }},
      {"a file in the lock folder's place",
       [](const fs::path& f) {
         // Only the parent is made, so the folder's own path stays free to become a file.
         fs::create_directories(f.parent_path());
         zephra::testing::write_bytes(f, "not a folder");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, be it a folder or a file; a missing path is no error.
    fs::remove_all(folder);
    c.spoil(folder);
    try {
      (void)try_user_write_lock();
      // Reached only if nothing was thrown.
      ADD_FAILURE() << "the operation would run unlocked";
    } catch (const UserWriteLockUnavailable& unavailable) {
      EXPECT_EQ(unavailable.lock_file, folder / "write.lock");
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zephra::platform
