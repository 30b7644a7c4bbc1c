// Crash consistency of _atomic_write: a writer killed with SIGKILL at random
// moments never leaves a partial destination.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/files.h"
#include "testing/test_env.h"

extern char** environ;

namespace zephra {
namespace {
namespace fs = std::filesystem;

fs::path writer_path() { return fs::read_symlink("/proc/self/exe").parent_path() / "zephra_atomic_writer"; }

TEST(AtomicWriteCrash, DestinationIsAlwaysWholeOldOrWholeNew) {
  testing::TempUser user;
  const fs::path dest = user.root() / "target" / "config.toml";
  const std::string a(300000, 'A'), b(200000, 'B');
  _atomic_write(dest, a);
  std::string writer = writer_path().string();
  ASSERT_TRUE(fs::exists(writer)) << writer;

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  int saw_a = 0, saw_b = 0;
  const int kills = 220;
  for (int i = 0; i < kills; ++i) {
    pid_t pid = 0;
    std::string dest_text = dest.string();
    char* args[] = {writer.data(), dest_text.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, args, environ), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(500 + delay_us(rng)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    const std::string now = testing::read_bytes(dest);
    if (now == a)
      ++saw_a;
    else if (now == b)
      ++saw_b;
    else
      FAIL() << "partial destination after kill " << i << ": " << now.size() << " bytes";
    // A killed writer cannot clean up its temporary file; clear them so the
    // folder does not grow.
    for (const auto& e : fs::directory_iterator(dest.parent_path()))
      if (e.path().extension() == ".tmp") fs::remove(e.path());
  }
  // Both contents were seen, so the kills really landed mid-loop.
  EXPECT_GT(saw_a, 0);
  EXPECT_GT(saw_b, 0);
}

}  // namespace
}  // namespace zephra
#endif
