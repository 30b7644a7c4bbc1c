/*
 * Finds the programs to test and gives a test a temporary folder whose files can be counted by
 * name or searched by content. The folder lives exactly as long as its Sandbox object.
 */
#include "app/e2e/app_under_test.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testing/test_env.h"

namespace zephra::e2e {
namespace fs = std::filesystem;

// ZEPHRA_APP_UNDER_TEST: another copy of the program (the installed package).
fs::path app_executable() {
  // An empty variable counts as unset.
  if (const char* other = std::getenv("ZEPHRA_APP_UNDER_TEST"); other && *other) return other;
  return ZEPHRA_APP_EXE;
}
fs::path simulator_executable() { return ZEPHRA_SIM_EXE; }

Sandbox::Sandbox() : root_(testing::make_temp_dir("zephra-e2e-")) {}

Sandbox::~Sandbox() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

int Sandbox::count_files(const std::string& part) const {
  int n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    if (entry.is_regular_file() && entry.path().filename().string().find(part) != std::string::npos) ++n;
  return n;
}

bool Sandbox::any_file_contains(const std::string& text, const std::string& name_part) const {
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // An empty name_part is found in every name, so the default searches all regular files.
    if (!entry.is_regular_file() || entry.path().filename().string().find(name_part) == std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zephra::e2e
