#pragma once
// Child processes for the end-to-end tests and tools: started with an
// argument vector and an explicit environment, ended by their own PID.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zephra::e2e {

using Environment = std::map<std::string, std::string>;

// This process's environment with `changes` applied (an empty value removes).
Environment environment_with(const std::map<std::string, std::optional<std::string>>& changes);

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs to the end, feeding `input` on standard input; captures both outputs.
Finished run_to_end(const std::vector<std::string>& argv, const Environment& env, const std::string& input = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(120));

class ChildProcess {
 public:
  // Starts argv[0] (searched on PATH). Standard output and error go to `log`
  // when given, else to /dev/null. `extra_fd`: a pipe end the child inherits
  // as fd 3 (Xvfb's -displayfd).
  ChildProcess(const std::vector<std::string>& argv, const Environment& env,
               const std::optional<std::filesystem::path>& log = std::nullopt, int extra_fd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  bool running();
  // SIGTERM, then SIGKILL after `grace`; reaps the child. Returns its status.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Waits for the child to end on its own; nothing when it is still running.
  std::optional<int> wait_for(std::chrono::milliseconds limit);

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

}  // namespace zephra::e2e
