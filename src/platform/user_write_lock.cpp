/*
 * Takes the per-user write lock by creating its folder under LOCALAPPDATA and trying a UserLock on
 * the file inside.
 */
#include "platform/user_write_lock.h"

#include "platform/env.h"
#include "platform/fs.h"

namespace zephra::platform {

std::optional<UserWriteLock> try_user_write_lock() {
  const auto local = get_env("LOCALAPPDATA");
  // Unset and empty are treated alike: the caller gets a value whose `held` is null, so having a
  // value does not prove that a lock is held.
  if (!local || local->empty()) return UserWriteLock{};
  const auto folder = path_from_utf8(*local) / "Zephra";
  const auto lock_file = folder / "write.lock";
  try {
    create_private_directory(folder);
    auto held = UserLock::try_acquire(lock_file);
    if (!held) return std::nullopt;
    return UserWriteLock{std::move(held)};
  } catch (const std::filesystem::filesystem_error& failure) {
    // Closed, never open: without the lock another process could write too.
    throw UserWriteLockUnavailable(lock_file, failure.code());
  }
}

}  // namespace zephra::platform
