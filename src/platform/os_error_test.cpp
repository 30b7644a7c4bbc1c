/*
 * Runs is_permission_refusal over a table of error codes with expected answers, mixing portable
 * conditions with raw system numbers and adding Win32 codes on Windows.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zephra::platform {
namespace {

// A default-constructed error_code means success and must not count as a refusal. On Windows the
// number alone must not decide: 13 is EACCES in the generic category but ERROR_INVALID_DATA in the
// system one.
TEST(IsPermissionRefusal, AccessRefusalsOnlyWhateverTheCategory) {
  struct Case {
    std::error_code code;
    bool refusal;
  } cases[] = {
      {std::make_error_code(std::errc::permission_denied), true},
      {std::make_error_code(std::errc::operation_not_permitted), true},
#ifdef _WIN32
      // The system's own category holds Win32 codes here, as GetLastError() gives them.
      {std::error_code(ERROR_ACCESS_DENIED, std::system_category()), true},
      {std::error_code(ERROR_SHARING_VIOLATION, std::system_category()), true},
      {std::error_code(ERROR_LOCK_VIOLATION, std::system_category()), true},
      {std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()), false},
      {std::error_code(ERROR_DISK_FULL, std::system_category()), false},
      {std::error_code(ERROR_INVALID_DATA, std::system_category()), false},  // 13, EACCES's number
#else
      {std::error_code(EACCES, std::system_category()), true},
#endif
      {std::make_error_code(std::errc::no_such_file_or_directory), false},
      {std::make_error_code(std::errc::no_space_on_device), false},
      {std::make_error_code(std::errc::is_a_directory), false},
      {std::error_code(), false},
  };
  // The rows share this line, so the code's message is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(is_permission_refusal(c.code), c.refusal) << c.code.message();
}

}  // namespace
}  // namespace zephra::platform
