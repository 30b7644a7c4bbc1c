/*
 * Starts child processes with posix_spawn in two ways. run_to_end feeds the input, collects both
 * outputs and returns after the child has been reaped. ChildProcess leaves the child running in
 * its own process group until wait_for sees it end or stop ends it. Both use Vectors for the
 * argument and environment arrays, resolve to find the program and decode_status to turn the wait
 * status into one number.
 */
#include "app/e2e/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace zephra::e2e {
namespace {

// Follows the shell's convention: a normal exit gives its own code, and death by a signal gives
// 128 plus its number, so SIGKILL (9) becomes 137.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// The pointers refer to the caller's args and to env_text, so both must stay alive and unchanged
// until posix_spawn returns.
struct Vectors {
  std::vector<std::string> env_text;
  std::vector<char*> argv, envp;
  Vectors(const std::vector<std::string>& args, const Environment& env) {
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only once env_text is complete, since a growing vector moves its strings.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// posix_spawnp searches PATH from our own environment: look argv[0] up in the
// child's PATH instead, so a test's PATH takes effect.
std::string resolve(const std::string& program, const Environment& env) {
  if (program.find('/') != std::string::npos) return program;
  auto it = env.find("PATH");
  std::string path = it == env.end() ? "/usr/bin:/bin" : it->second;
  size_t start = 0;
  // With "/a:/b" (size 5) the first entry ends at 2 and the next starts at 3; that one ends at 5,
  // and start becomes 6, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // posix_spawn does not search PATH, so a name that was not found is taken relative to the
  // working folder.
  return program;
}

// Destroys the file actions on the paths that throw as well.
class Actions {
 public:
  Actions() { posix_spawn_file_actions_init(&a_); }
  ~Actions() { posix_spawn_file_actions_destroy(&a_); }
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

}  // namespace

// Starts from this process's environment; a change with a value sets the variable, and one without
// a value removes it.
Environment environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
  Environment env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // Only the first '=' separates, so "A=b=c" gives the name A and the value "b=c".
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  return env;
}

Finished run_to_end(const std::vector<std::string>& argv, const Environment& env, const std::string& input,
                    std::chrono::milliseconds limit) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. A child holding the write end of
  // its own stdin would not see the input end.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::system_error(errno, std::generic_category(), "pipe");
  Actions actions;
  posix_spawn_file_actions_adddup2(actions.get(), in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], 2);
  Vectors v(argv, env);
  pid_t pid = 0;
  std::string program = resolve(argv.at(0), env);
  // The child's pipe ends are closed here right after the call, whether it worked or not; a write
  // end still open in this process would keep read from reporting the end of the output.
  int rc = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, v.argv.data(), v.envp.data());
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // posix_spawn returns its error code, so rc is used and not errno.
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + argv.at(0));
  }
  // If the child exits without reading its input, write must fail with EPIPE instead of killing
  // the test process. The setting applies to the whole process and stays in place.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) {
    ::close(in_pipe[1]);
    in_pipe[1] = -1;
  }
  Finished result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int open_outputs = 2;
  while (open_outputs > 0) {
    // poll skips negative descriptors, so an output already closed and set to -1 needs no special
    // case.
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    // The 200 ms timeout brings the loop back to the deadline check even while the child is
    // silent.
    int n = ::poll(fds, in_pipe[1] >= 0 ? 3 : 2, 200);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the output is
      // counted as finished.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        char buffer[4096];
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
        } else {
          ::close(fds[i].fd);
          (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
          --open_outputs;
        }
      }
    }
    if (in_pipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A write may take only part of the input, and the next round continues at written. Closing
      // the pipe afterwards tells the child that the input has ended.
      ssize_t put = ::write(in_pipe[1], input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 || written == input.size()) {
        ::close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
  }
  // Descriptors can still be open here after a timeout, or when the child closed both outputs
  // before taking all its input.
  for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]})
    if (fd >= 0) ::close(fd);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  result.status = decode_status(raw);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env,
                           const std::optional<std::filesystem::path>& log, int extra_fd) {
  Actions actions;
  const std::string sink = log ? log->string() : "/dev/null";
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps what an earlier process wrote to the same log.
  posix_spawn_file_actions_addopen(actions.get(), 1, sink.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  // The child finds the passed descriptor under the fixed number 3.
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(actions.get(), extra_fd, 3);
  // Its own process group, so a stop reaches the helpers it starts too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered by the child's own PID, which lets stop signal it as -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  Vectors v(argv, env);
  std::string program = resolve(argv.at(0), env);
  int rc = posix_spawn(&pid_, program.c_str(), actions.get(), &attr, v.argv.data(), v.envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + argv.at(0));
}

ChildProcess::~ChildProcess() {
  if (!status_) stop();
}

bool ChildProcess::running() { return !wait_for(std::chrono::milliseconds(0)).has_value(); }

// The child is checked before the deadline, so a limit of zero still polls once, as running()
// needs. The first result is kept in status_, because a reaped child cannot be waited for again.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = decode_status(raw);
      return status_;
    }
    // An error other than an interruption would repeat on each try, so it is recorded as -1 and
    // ends the waiting.
    if (done < 0 && errno != EINTR) {
      status_ = -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Asks with SIGTERM first and sends SIGKILL only when the grace time runs out. The result is the
// decoded status, or -1 if the child is still not reaped 10 seconds after that.
int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  ::kill(-pid_, SIGTERM);  // the group we created for it, led by its PID
  if (auto s = wait_for(grace)) return *s;
  ::kill(-pid_, SIGKILL);
  return wait_for(std::chrono::seconds(10)).value_or(-1);
}

// Binding to port 0 lets the system pick a free port, and getsockname reads back which one. The
// socket is closed before returning, so the number is not reserved for the caller.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(fd);
    throw std::system_error(e, std::generic_category(), "bind");
  }
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace zephra::e2e
