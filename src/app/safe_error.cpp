#include "app/safe_error.h"

#include <system_error>

#include "core/errors.h"

namespace zephra::app {

std::string _safe_error(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ZephraEngineError& e) {
    return e.what();
  } catch (const std::system_error& e) {
    // std::filesystem::filesystem_error and std::ios_base::failure are
    // system_errors too. EPERM counts as a permission refusal, as EACCES does.
    const std::error_code& code = e.code();
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
      return std::string(PERMISSION_DENIED_TEXT);
    return std::string(FILE_ERROR_TEXT);
  } catch (...) {
  }
  return std::string(GENERIC_ERROR_TEXT);
}

}  // namespace zephra::app
