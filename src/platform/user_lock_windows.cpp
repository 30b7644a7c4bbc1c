#include <windows.h>

#include <system_error>

#include "platform/user_lock.h"

namespace zephra::platform {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_last(const fs::path& path) {
  throw fs::filesystem_error("lock", path,
                             std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

}  // namespace

std::unique_ptr<UserLock> UserLock::try_acquire(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Another holder that opened the file without sharing counts as busy.
    if (GetLastError() == ERROR_SHARING_VIOLATION) return nullptr;
    throw_last(path);
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
    SetLastError(error);
    throw_last(path);
  }
  return std::unique_ptr<UserLock>(new UserLock(h));
}

UserLock::~UserLock() {
  // Closing the handle releases the lock (the system also does at exit).
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace zephra::platform
