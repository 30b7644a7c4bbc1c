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

}  // namespace
}  // namespace zephra::platform
