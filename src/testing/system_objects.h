#pragma once
// Operating-system objects the tests make: other processes, links, a closed
// port. Each works on Windows and POSIX, or says why it cannot be made here.
#include <filesystem>
#include <string>

namespace zephra::testing {

// The id of a process of ours that ran and has ended.
unsigned long ended_process_id();

// A process of ours that stays alive (doing nothing) until this object goes.
class RunningProcess {
 public:
  RunningProcess();
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  unsigned long id() const { return id_; }

 private:
  unsigned long id_ = 0;
  void* handle_ = nullptr;  // Windows: the process handle
};

// Makes `link` a symbolic link to `target`, which is stored as given (a
// relative target stays relative). Returns "" when made, else why links
// cannot be made here: Windows makes them only for an administrator or in
// Developer Mode, and Wine 8 reports success but makes none.
std::string make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

// A loopback TCP port that was free a moment ago: nothing listens there.
int unused_loopback_port();

}  // namespace zephra::testing

// Makes the link, or skips the running test saying why links cannot be made.
#define ZEPHRA_SYMLINK_OR_SKIP(target, link)                                                       \
  if (const std::string zephra_link_refused = ::zephra::testing::make_symlink((target), (link));  \
      !zephra_link_refused.empty())                                                                \
  GTEST_SKIP() << zephra_link_refused
