// Windows' own refusal codes reach the user as the permission text: a file
// another program holds open without sharing it, and access denied.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "app/safe_error.h"
#include "core/files.h"
#include "platform/fs.h"
#include "platform/os_error.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;

TEST(WindowsPermissionRefusal, TheSystemsCodesAreRefusals) {
  struct Case {
    std::error_code code;
    bool refusal;
  } cases[] = {
      {std::error_code(ERROR_ACCESS_DENIED, std::system_category()), true},
      {std::error_code(ERROR_SHARING_VIOLATION, std::system_category()), true},
      {std::make_error_code(std::errc::permission_denied), true},
      {std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()), false},
      {std::error_code(ERROR_DISK_FULL, std::system_category()), false},
      {std::error_code(ERROR_SHARING_VIOLATION, std::generic_category()), false},  // errno 32 is EPIPE
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_permission_refusal(c.code), c.refusal) << c.code.value();
}

std::string safe_text_of(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    return app::_safe_error(std::current_exception());
  }
  return "no failure";
}

TEST(WindowsPermissionRefusal, AFileHeldOpenWithoutSharingGivesThePermissionText) {
  const fs::path folder = testing::make_temp_dir();
  const fs::path file = folder / "settings.json";
  testing::write_bytes(file, "{}\n");
  // Another program (an editor, the tool itself) holds the file open and shares nothing.
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Reading names the file and says it was not read (nothing about saving);
  // writing ends in the permission text.
  const std::string read_text = safe_text_of([&] { _read_json_object(file); });
  EXPECT_NE(read_text.find("Sem permissão para ler o arquivo"), std::string::npos) << read_text;
  EXPECT_NE(read_text.find("settings.json"), std::string::npos) << read_text;
  EXPECT_EQ(safe_text_of([&] { _atomic_write(file, "{\"a\": 1}\n"); }), app::PERMISSION_DENIED_TEXT);
  CloseHandle(held);
  EXPECT_EQ(testing::read_bytes(file), "{}\n") << "the held file was left as it was";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zephra
