#include "platform/user_write_lock.h"

#include <exception>

#include "platform/env.h"
#include "platform/fs.h"

namespace zephra::platform {

std::optional<UserWriteLock> try_user_write_lock() {
  const auto local = get_env("LOCALAPPDATA");
  if (!local || local->empty()) return UserWriteLock{};
  const auto folder = path_from_utf8(*local) / "Zephra";
  try {
    create_private_directory(folder);
    auto held = UserLock::try_acquire(folder / "write.lock");
    if (!held) return std::nullopt;
    return UserWriteLock{std::move(held)};
  } catch (const std::exception&) {
    // A folder we cannot write: the operation reports that itself.
    return UserWriteLock{};
  }
}

}  // namespace zephra::platform
