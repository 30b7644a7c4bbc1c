#include "platform/folder_opener.h"

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace zephra::platform {
namespace {

// Only an existing folder, named by an absolute path, is handed to the opener:
// nothing else may start a program (a file would be opened with its app).
TEST(OpenFolder, RefusesAnythingButAnExistingAbsoluteFolder) {
  const auto dir = testing::make_temp_dir("zephra-folder-");
  testing::write_bytes(dir / "file.txt", "x");
  for (const std::filesystem::path& path :
       {dir / "file.txt", dir / "missing", std::filesystem::path("relative/folder"), std::filesystem::path()})
    EXPECT_FALSE(open_folder(path, std::vector<std::string>{"PATH=/nonexistent"})) << path;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zephra::platform
