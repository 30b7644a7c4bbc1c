#include <windows.h>

#include "platform/os_error.h"

namespace zephra::platform {

bool is_permission_refusal(const std::error_code& code) {
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) return true;
  // Win32 codes as GetLastError() gave them: the C++ library does not map
  // every one of them to a portable condition. A locked range of the file is
  // another program holding it, as a sharing violation is.
  return code.category() == std::system_category() &&
         (code.value() == ERROR_ACCESS_DENIED || code.value() == ERROR_SHARING_VIOLATION ||
          code.value() == ERROR_LOCK_VIOLATION);
}

}  // namespace zephra::platform
