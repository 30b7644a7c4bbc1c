#include "app/safe_error.h"

#include <system_error>

#include "core/errors.h"
#include "platform/os_error.h"

namespace zephra::app {

std::string _safe_error(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ZephraEngineError& e) {
    return e.what();
  } catch (const std::system_error& e) {
    // std::filesystem::filesystem_error and std::ios_base::failure are
    // system_errors too. EPERM counts as a permission refusal, as EACCES does,
    // and so do Windows' access-denied and sharing-violation codes.
    if (platform::is_permission_refusal(e.code())) return std::string(PERMISSION_DENIED_TEXT);
    return std::string(FILE_ERROR_TEXT);
  } catch (...) {
  }
  return std::string(GENERIC_ERROR_TEXT);
}

}  // namespace zephra::app
