/*
 * Recognises EACCES and EPERM through portable conditions, whichever category reported them.
 */
#include "platform/os_error.h"

namespace zephra::platform {

bool is_permission_refusal(const std::error_code& code) {
  return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

}  // namespace zephra::platform
