#pragma once
// One writing operation at a time for the whole user, across processes: the
// window and a CLI, or two CLIs, never rewrite the same files at once. Held in
// LOCALAPPDATA/Zephra/write.lock; only ever tried, never waited for; the
// system releases it when the holder ends, however it ends.
#include <memory>
#include <optional>

#include "platform/user_lock.h"

namespace zephra::platform {

struct UserWriteLock {
  // Null when there was nothing to lock in (no local data folder, or one that
  // cannot be written): the operation then goes on and fails on its own.
  std::unique_ptr<UserLock> held;
};

// Nothing when another process of this user holds the lock.
std::optional<UserWriteLock> try_user_write_lock();

}  // namespace zephra::platform
