#pragma once
// Where the end-to-end tests find the built program, and a sandbox folder for
// its demo mode that goes away after the test.
#include <filesystem>
#include <string>

namespace zephra::e2e {

std::filesystem::path app_executable();       // the built zephra-ondara
std::filesystem::path simulator_executable();  // the built zephra-gateway-sim

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path codex_home() const { return root_ / "home" / ".codex"; }
  std::filesystem::path claude_home() const { return root_ / "home" / ".claude"; }
  std::filesystem::path records() const { return root_ / "local" / "Zephra" / "connections"; }
  // Every file under the sandbox whose name contains `part`.
  int count_files(const std::string& part) const;
  // True when any file under the sandbox holds `text`.
  bool any_file_contains(const std::string& text, const std::string& name_part = "") const;

 private:
  std::filesystem::path root_;
};

}  // namespace zephra::e2e
