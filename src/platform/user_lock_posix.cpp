#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/posix_fd.h"
#include "platform/user_lock.h"

namespace zephra::platform {
namespace fs = std::filesystem;

std::unique_ptr<UserLock> UserLock::try_acquire(const fs::path& path) {
  // flock belongs to the open file, not the process: a second open of the
  // same file, even in this process, is another holder.
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw fs::filesystem_error("lock", path, std::error_code(errno, std::generic_category()));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return nullptr;
    throw fs::filesystem_error("lock", path, std::error_code(errno, std::generic_category()));
  }
  return std::unique_ptr<UserLock>(
      new UserLock(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd.release()))));
}

UserLock::~UserLock() {
  // Closing the descriptor releases the lock.
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_)));
}

}  // namespace zephra::platform
