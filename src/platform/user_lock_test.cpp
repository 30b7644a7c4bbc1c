/*
 * Exercises UserLock within one process and, on POSIX only, across a fork. Both tests lock a file
 * in a fresh temporary folder, check that a second attempt gets null while the holder lives, and
 * check that the lock can be taken again once that holder is gone.
 */
#include "platform/user_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "testing/test_env.h"

namespace zephra::platform {
namespace {
namespace fs = std::filesystem;

TEST(UserLock, OneHolderAtATimeAndFreeAgainWhenReleased) {
  const fs::path dir = zephra::testing::make_temp_dir();
  const fs::path path = dir / "write.lock";
  auto first = UserLock::try_acquire(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(UserLock::try_acquire(path), nullptr) << "a second holder is refused at once";
  first.reset();
  auto again = UserLock::try_acquire(path);
  EXPECT_NE(again, nullptr);
  again.reset();
  fs::remove_all(dir);
}

#ifndef _WIN32
TEST(UserLock, AnotherProcessIsRefusedAndAKilledHolderFreesIt) {
  const fs::path dir = zephra::testing::make_temp_dir();
  const fs::path path = dir / "write.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = UserLock::try_acquire(path);
    const char c = held ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    // The child has to stay here holding the lock until the SIGKILL; falling through would run the
    // rest of the test body in both processes.
    for (;;) ::pause();
  }
  char c = 0;
  // Blocks until the child has reported its attempt, so the parent's own attempt cannot come
  // first.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  EXPECT_EQ(UserLock::try_acquire(path), nullptr);
  ::kill(child, SIGKILL);  // no clean-up runs: the system releases the lock
  int status = 0;
  // Once the child is reaped its descriptors are closed, so the next attempt cannot race with its
  // exit.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_NE(UserLock::try_acquire(path), nullptr);
  ::close(ready[0]);
  ::close(ready[1]);
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace zephra::platform
