/*
 * Builds small folder trees under a temporary root and checks which folder the lookups choose for
 * each. The lookups take the executable's folder as an argument, so an installed layout can be
 * imitated without installing anything. A last test runs the argument-free versions against the
 * real test program.
 */
#include "platform/program_dirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/self_path.h"
#include "testing/test_env.h"

namespace zephra::platform {
namespace {
namespace fs = std::filesystem;

class ProgramDirs : public ::testing::Test {
 protected:
  void SetUp() override { root_ = testing::make_temp_dir("zephra-dirs-"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path make(const std::string& rel) {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  fs::path root_;
};

TEST_F(ProgramDirs, InstalledLayoutIsFoundFromTheExecutablesFolder) {
  const fs::path bin = make("usr/bin");
  make("usr/share/zephra-ondara");
  make("usr/lib/zephra-ondara");
  EXPECT_EQ(data_dir_for(bin), root_ / "usr/share/zephra-ondara");
  EXPECT_EQ(module_dir_for(bin), root_ / "usr/lib/zephra-ondara");
}

TEST_F(ProgramDirs, EverythingBesideTheExecutableOtherwise) {
  struct Case {
    const char* exe_dir;
    std::vector<const char*> also;
  };
  const Case cases[] = {
      {"build/bin", {}},                                        // the build folder
      {"opt/bin", {"opt/share/other-program"}},                 // another program's data
      {"portable", {"share/zephra-ondara", "lib/zephra-ondara"}},  // not a bin folder
      {"usr/bin", {"usr/share/zephra-ondara.txt"}},             // not a folder
  };
  for (const Case& c : cases) {
    // Each case starts from an empty root, since folders left by an earlier case could turn a
    // fallback into a match.
    fs::remove_all(root_);
    const fs::path exe_dir = make(c.exe_dir);
    for (const char* rel : c.also) {
      // An extension marks the entry as a regular file: "usr/share/zephra-ondara.txt" becomes a
      // file holding "x", while "opt/share/other-program" becomes a folder.
      if (fs::path(rel).has_extension()) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << "x";
      } else {
        make(rel);
      }
    }
    EXPECT_EQ(data_dir_for(exe_dir), exe_dir) << c.exe_dir;
    EXPECT_EQ(module_dir_for(exe_dir), exe_dir) << c.exe_dir;
  }
}

// Holds as long as the test program does not run from a "bin" folder with installed folders beside
// it.
TEST(ProgramDirsOfThisProgram, TheBuildFolderKeepsEverythingBesideTheExecutable) {
  EXPECT_EQ(program_data_dir(), executable_dir());
  EXPECT_EQ(program_module_dir(), executable_dir());
}

}  // namespace
}  // namespace zephra::platform
