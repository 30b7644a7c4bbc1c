#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zephra::platform {
namespace {

TEST(IsPermissionRefusal, AccessRefusalsOnlyWhateverTheCategory) {
  struct Case {
    std::error_code code;
    bool refusal;
  } cases[] = {
      {std::make_error_code(std::errc::permission_denied), true},
      {std::make_error_code(std::errc::operation_not_permitted), true},
      {std::error_code(EACCES, std::system_category()), true},
      {std::make_error_code(std::errc::no_such_file_or_directory), false},
      {std::make_error_code(std::errc::no_space_on_device), false},
      {std::make_error_code(std::errc::is_a_directory), false},
      {std::error_code(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_permission_refusal(c.code), c.refusal) << c.code.message();
}

}  // namespace
}  // namespace zephra::platform
