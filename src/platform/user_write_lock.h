#pragma once
// One writing operation at a time for the whole user, across processes: the
// window and a CLI, or two CLIs, never rewrite the same files at once. Held in
// LOCALAPPDATA/Zephra/write.lock; only ever tried, never waited for; the
// system releases it when the holder ends, however it ends.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/user_lock.h"

namespace zephra::platform {

struct UserWriteLock {
  // Null when there is no local data folder to lock in: every writing
  // operation then fails on its own (its records live there too).
  std::unique_ptr<UserLock> held;
};

// The lock file could not be made or opened (a folder or another odd item in
// its place, a folder we may not write): writing operations must not go on
// unlocked, or two processes could rewrite the same files at once.
struct UserWriteLockUnavailable : std::runtime_error {
  UserWriteLockUnavailable(std::filesystem::path lock_file, std::error_code code)
      : std::runtime_error("the user's write lock cannot be used"), lock_file(std::move(lock_file)), code(code) {}
  std::filesystem::path lock_file;
  std::error_code code;
};

// Nothing when another process of this user holds the lock; throws
// UserWriteLockUnavailable when the lock file cannot be used.
std::optional<UserWriteLock> try_user_write_lock();

}  // namespace zephra::platform
