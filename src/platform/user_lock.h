#pragma once
// An exclusive lock shared by every process of the same user: a lock on a
// file, only ever tried, never waited for, and released by the system when
// the holder ends, however it ends (flock on POSIX, LockFileEx on Windows).
#include <filesystem>
#include <memory>

namespace zephra::platform {

class UserLock {
 public:
  // Opens (creating it, owner-only) `path` and tries to lock it. Returns null
  // when another holder has it; OS failures are filesystem_error.
  static std::unique_ptr<UserLock> try_acquire(const std::filesystem::path& path);
  ~UserLock();
  UserLock(const UserLock&) = delete;
  UserLock& operator=(const UserLock&) = delete;

 private:
  explicit UserLock(void* handle) : handle_(handle) {}
  void* handle_;  // the open lock file: a descriptor (POSIX) or a HANDLE (Windows)
};

}  // namespace zephra::platform
