// Crash consistency of _atomic_write and _backup: a writer killed with SIGKILL
// at random moments never leaves a partial destination or an empty or partial
// backup, and the next write removes the temporary files (which may hold the
// key) that the killed one could not.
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

bool is_backup(const fs::path& p) { return p.filename().string().find(".bak-zephra-") != std::string::npos; }

TEST(AtomicWriteCrash, KillsInsideBackupsLeaveNoEmptyBackupAndNoKeyBehind) {
  testing::TempUser user;
  const fs::path dest = user.root() / "codex" / "config.toml";
  const std::string a =
      "experimental_bearer_token = \"zp_test_CrashKeyA\"\n" + std::string(40000, 'A') + "\n";
  const std::string b =
      "experimental_bearer_token = \"zp_test_CrashKeyB\"\n" + std::string(30000, 'B') + "\n";
  _atomic_write(dest, a);
  std::string writer = writer_path().string();
  ASSERT_TRUE(fs::exists(writer)) << writer;

  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  int backups_seen = 0, killed_inside_backup = 0;
  // 200 kills, more on a loaded machine until some landed after a whole
  // backup and some inside one.
  for (int i = 0; i < 200 || (i < 800 && (backups_seen == 0 || killed_inside_backup == 0)); ++i) {
    pid_t pid = 0;
    std::string dest_text = dest.string();
    std::string flag = "--with-backups";
    char* args[] = {writer.data(), dest_text.data(), flag.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, args, environ), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(300 + delay_us(rng)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    const std::string now = testing::read_bytes(dest);
    ASSERT_TRUE(now == a || now == b)
        << "partial destination after kill " << i << ": " << now.size() << " bytes";
    for (const auto& e : fs::directory_iterator(dest.parent_path())) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".tmp")) {
        if (is_backup(e.path())) ++killed_inside_backup;
        continue;
      }
      if (!is_backup(e.path())) continue;
      ++backups_seen;
      const std::string copy = testing::read_bytes(e.path());
      ASSERT_TRUE(copy == a || copy == b) << "backup " << name << " holds " << copy.size() << " bytes";
      fs::remove(e.path());  // keep the folder small; each one has been checked
    }
    if (i % 50 == 49) {
      // The next run: its write clears every leftover temporary file.
      _atomic_write(dest, a);
      for (const auto& e : fs::directory_iterator(dest.parent_path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp"))
            << e.path() << " survived the next write";
    }
  }
  EXPECT_GT(backups_seen, 0);
  // Some kills really landed inside a backup (its temporary file was left).
  EXPECT_GT(killed_inside_backup, 0);
}

}  // namespace
}  // namespace zephra
#endif
