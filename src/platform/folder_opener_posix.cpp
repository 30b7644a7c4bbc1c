/*
 * Checks that the path is an absolute, existing folder, starts xdg-open on it with its standard
 * streams on /dev/null, and waits for it to end. The exit status becomes the answer, while a
 * failed start is thrown.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include "platform/folder_opener.h"

extern char** environ;

namespace zephra::platform {

bool open_folder(const std::filesystem::path& folder,
                 const std::optional<std::vector<std::string>>& environment) {
  std::error_code ec;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return false;
  // An argument vector, never a shell; the opener's output goes nowhere.
  std::string program = "xdg-open";
  std::string target = folder.string();
  std::vector<char*> argv = {program.data(), target.data(), nullptr};
  std::vector<char*> envp;
  if (environment) {
    for (const auto& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
    // The null pointer ends the list. The other entries point into the caller's strings, which
    // must stay alive until the spawn call returns.
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(),
                              environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn call returns its error code directly, so errno is not consulted.
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "xdg-open");
  // xdg-open hands a folder to the file manager and ends.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // An opener killed by a signal counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zephra::platform
