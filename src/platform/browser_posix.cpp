#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/browser.h"

extern char** environ;

namespace zephra::platform {
namespace {

bool is_web_url(const std::string& url) {
  return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

bool open_url(const BrowserRequest& request) {
  if (!is_web_url(request.url)) return false;

  // An argument vector, never a shell: the URL is one argument whatever it holds.
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(request.url.c_str()), nullptr};
  std::vector<char*> envp;
  if (request.environment) {
    for (const auto& entry : *request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  // The opener's chatter must not mix with our own output (the CLI's --json).
  SpawnActions actions;
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(),
                        request.environment ? envp.data() : environ);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "xdg-open");

  const auto deadline = std::chrono::steady_clock::now() + request.verdict_wait;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: the opener handed the page over and now waits for the
  // browser. Reap it whenever it ends so it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool open_url(const std::string& url) { return open_url(BrowserRequest{url, std::nullopt}); }

}  // namespace zephra::platform
