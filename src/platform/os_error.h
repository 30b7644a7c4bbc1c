#pragma once
// Which operating-system errors are refusals of access, so the user is told
// to check permissions (and to close the program that holds a file) rather
// than given a generic file error.
#include <system_error>

namespace zephra::platform {

// Permission denied and operation not permitted everywhere; on Windows also
// ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION (another program has the file
// open without sharing it) and ERROR_LOCK_VIOLATION (another program locked a
// part of it), which the system reports by their own codes.
bool is_permission_refusal(const std::error_code& code);

}  // namespace zephra::platform
