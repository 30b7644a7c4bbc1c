/*
 * Runs and inspects child processes through posix_spawn and /proc. Both launchers build their
 * redirections in FileActions and their signal and group settings in SpawnAttributes; run_captured
 * then reads two pipes against a deadline and reaps the child, while start_program leaves the
 * reaping to a detached thread. The process-table functions rest on all_pids() and read_stat(),
 * and a process is identified by its pid together with its start time, since a pid alone can be
 * reused.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/env.h"
#include "platform/posix_fd.h"
#include "platform/process_host.h"

extern char** environ;

namespace zephra::platform {
namespace fs = std::filesystem;

namespace {

// Takes the code as an argument because posix_spawn returns its error rather than setting errno.
[[noreturn]] void throw_errno(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

// Spawn attributes every child gets: default signal dispositions and an empty
// mask, whatever the calling thread had blocked or ignored.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(short extra_flags) {
    posix_spawnattr_init(&attr_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    // The signal set and mask stored above take effect only when their flags are set here. The
    // caller adds its own flag for a new process group or session.
    posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extra_flags));
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A bare name is searched in the absolute folders of PATH only: an empty or
// relative entry would let the current folder decide what runs.
std::string resolve_program(const std::string& name) {
  // A name holding a slash is used as it stands, so "./tool" still depends on the current folder.
  if (name.find('/') != std::string::npos) return name;
  const std::string path = get_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::stringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = folder + "/" + name;
    struct stat st {};
    // A folder can carry the execute bit too, so the regular-file check is needed beside access().
    // stat() follows links, so a link to a program is accepted.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  throw_errno(ENOENT, "cannot find program " + name);
}

// The pointers lead into the strings of `args`, which must stay alive and unchanged until the
// spawn call has returned. The closing null marks the end of the list.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// An exit with code 3 gives 3 and a death by SIGKILL gives -9, so a negative value cannot be
// mistaken for an ordinary exit code.
int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// Reads to the end of the stream instead of asking for the size, because files in /proc report a
// size of 0. An empty file gives true with an empty string; only a failed open gives false.
bool read_small_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

struct StatFields {
  char state = '?';
  long long parent = 0;
  std::string started;
};

// /proc/PID/stat: the command name sits in parentheses and may itself hold
// spaces or parentheses, so the fields start after the last ')'.
std::optional<StatFields> read_stat(long long pid) {
  std::string text;
  if (!read_small_file("/proc/" + std::to_string(pid) + "/stat", text)) return std::nullopt;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "42 (a) b) S 7 ..." the last ')' is the one before S, so values[0] is "S" and values[1] is
  // "7". Searching for the first ')' would shift the fields by one.
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> values;
  for (std::string v; fields >> v;) values.push_back(v);
  // values[0] is field 3 (state), values[1] field 4 (ppid), values[19] field 22 (start time).
  if (values.size() < 20 || values[0].empty()) return std::nullopt;
  StatFields out;
  out.state = values[0][0];
  try {
    out.parent = std::stoll(values[1]);
  } catch (...) {
    return std::nullopt;
  }
  out.started = values[19];
  return out;
}

std::vector<long long> all_pids() {
  std::vector<long long> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) throw_errno(errno, "opendir /proc");
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Keeps entries made of digits alone, which are the processes; names such as "self" are
    // dropped and stoll gets only digits.
    if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    pids.push_back(std::stoll(name));
  }
  ::closedir(dir);
  return pids;
}

}  // namespace

ChildOutput run_captured(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  if (args.empty()) throw_errno(EINVAL, "no program to run");
  std::vector<std::string> argv_text = args;
  const std::string program = resolve_program(args.front());

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of started programs. A stray copy of a write
  // end would hold back end of file on our side; the copies that dup2 makes at 1 and 2 do not
  // carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);
  // Its own process group, so a time-out ends whatever the child started too.
  SpawnAttributes attributes(POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's own pid, which is why killpg(pid) below
  // reaches it.
  posix_spawnattr_setpgroup(attributes.get(), 0);

  pid_t pid = 0;
  std::vector<char*> argv = argv_of(argv_text);
  if (int rc = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ); rc != 0)
    throw_errno(rc, "cannot start " + args.front());
  // Our own write ends must be closed now, or the reads below would not see end of file after the
  // child has finished.
  out_write.reset();
  err_write.reset();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  ChildOutput result;
  bool out_open = true, err_open = true;
  int status = 0;
  bool reaped = false;
  auto remaining_ms = [&] {
    // Rounds down to whole milliseconds: with 0.4 ms left this gives 0, which the loop takes as
    // time over. A limit of zero therefore times out at once.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  };
  char buffer[65536];
  while (true) {
    // Closed outputs do not prove that the child has ended. With no descriptor left to wait on,
    // its exit is polled for every 10 ms until the deadline.
    if (!out_open && !err_open) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        reaped = true;
        break;
      }
      if (remaining_ms() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Both pipes are watched together, since a child blocked on one full pipe would stall if we
    // waited on the other. A pipe that has ended is left out, as poll would report its hang-up
    // again at once.
    pollfd fds[2];
    int count = 0;
    if (out_open) fds[count++] = {out_read.get(), POLLIN, 0};
    if (err_open) fds[count++] = {err_read.get(), POLLIN, 0};
    const int wait_ms = remaining_ms();
    if (wait_ms == 0) break;
    int ready = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < count; ++i) {
      // A hang-up sets revents even though only POLLIN was asked for, so it also leads to the
      // read, which returns 0 once the data is drained.
      if (fds[i].revents == 0) continue;
      const bool is_out = fds[i].fd == out_read.get();
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (is_out ? out_open : err_open) = false;
        continue;
      }
      (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(n));
    }
  }
  // The child has not been reaped yet, so its pid still belongs to it and the signals cannot hit a
  // later process.
  if (!reaped) {
    ::killpg(pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // Collects the killed child so that no zombie stays behind; a signal that interrupts the wait
    // only restarts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw ChildTimeoutError("the child process " + args.front() + " passed its time limit and was ended");
  }
  result.exit_status = exit_status_of(status);
  return result;
}

void start_program(const fs::path& executable) {
  std::vector<std::string> argv_text = {executable.string()};
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  const fs::path folder = executable.parent_path();
  // The folder is changed in the child only; ours stays as it is.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
  // A session of its own: the app outlives us and ignores our terminal.
  SpawnAttributes attributes(POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  std::vector<char*> argv = argv_of(argv_text);
  if (int rc = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ);
      rc != 0)
    throw std::system_error(rc, std::generic_category(), "cannot start " + executable.string());
  // We do not wait for the app, but someone must collect its exit status so
  // no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void open_shell_app(const std::string&) {
  throw std::system_error(std::make_error_code(std::errc::not_supported), "shell applications folder");
}

std::vector<ProcessEntry> list_user_processes() {
  // A /proc/PID folder normally belongs to the effective user of its process, so the effective id
  // is the one to compare.
  const uid_t me = ::geteuid();
  std::vector<ProcessEntry> out;
  for (long long pid : all_pids()) {
    const std::string base = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != me) continue;
    char target[4096];
    // readlink() adds no terminating null, so the length n is what delimits the path below.
    // Processes whose link cannot be read are left out of the list.
    ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::optional<StatFields> stat_fields = read_stat(pid);
    // A zombie has already ended; it only waits for its parent.
    if (!stat_fields || stat_fields->state == 'Z' || stat_fields->state == 'X') continue;
    ProcessEntry entry;
    entry.pid = pid;
    entry.parent = stat_fields->parent;
    entry.executable.assign(target, static_cast<size_t>(n));
    entry.started = stat_fields->started;
    std::string raw;
    // Arguments in cmdline end with a null byte: "sh\0-c\0" becomes "sh -c". An empty file leaves
    // command_line unset instead of giving an empty string.
    if (read_small_file(base + "/cmdline", raw) && !raw.empty()) {
      while (!raw.empty() && raw.back() == '\0') raw.pop_back();
      for (char& c : raw)
        if (c == '\0') c = ' ';
      entry.command_line = raw;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void end_tree_politely(long long pid) {
  // The whole tree is worked out before the first signal goes out. Once a parent ends, its
  // children get another parent and could no longer be found through it.
  std::multimap<long long, long long> children;
  for (long long p : all_pids())
    if (auto fields = read_stat(p)) children.emplace(fields->parent, p);
  std::vector<long long> tree = {pid};
  // The list grows while it is walked, so it is indexed rather than iterated. If 10 has children
  // 11 and 12, and 11 has child 13, the order becomes 10, 11, 12, 13.
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [begin, end] = children.equal_range(tree[i]);
    for (auto it = begin; it != end; ++it) tree.push_back(it->second);
  }
  // Like taskkill /T: the request goes out and its outcome is not checked.
  for (long long p : tree) ::kill(static_cast<pid_t>(p), SIGTERM);
}

void end_one_forcibly(long long pid, const std::string& started) {
#ifdef SYS_pidfd_open
  // Holding a pidfd pins the process: its id cannot be reused while we check.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd >= 0) {
    Fd guard(fd);
    auto fields = read_stat(pid);
    // The signal goes through the descriptor, so it can only reach the process whose start time
    // was just compared.
    if (fields && fields->started == started) ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    return;
  }
  // Only a kernel without pidfd_open goes on to the check by pid below.
  if (errno != ENOSYS) return;  // gone already
#endif
  auto fields = read_stat(pid);
  if (fields && fields->started == started) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace zephra::platform
