// A stand-in for the Claude Desktop app, for tests and the demo on POSIX.
//
// Installed as ".../AnthropicClaude/app-X.Y.Z/Claude.exe", it behaves as the
// real app does as far as we rely on it: when it starts it reads the profile
// library index under LOCALAPPDATA/Claude-3p/configLibrary; with a profile
// applied it runs on LOCALAPPDATA/Claude-3p, otherwise on LOCALAPPDATA/Claude.
// It runs one root process and two children whose command lines name that
// folder with "--user-data-dir=" (one quoted, one bare). SIGTERM closes it.
//
// Behaviour switches (environment, inherited from whoever starts it):
//   ZEPHRA_STANDIN_IGNORE_TERM   "root" or "all": who ignores the polite stop
//   ZEPHRA_STANDIN_ORPHANS_STAY  "1": children keep running when the root dies
//   ZEPHRA_STANDIN_START_DELAY_MS  wait before the children start
//   ZEPHRA_STANDIN_STOP_DELAY_MS   linger this long after SIGTERM
//   ZEPHRA_STANDIN_NO_FOLDER     "1": no process names a data folder
//   ZEPHRA_STANDIN_LIFETIME_S    ends by itself after this long (default 120)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t term_requested = 0;

void on_term(int) { term_requested = 1; }

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

long env_number(const char* name, long fallback) {
  const std::string text = env_text(name);
  if (text.empty()) return fallback;
  return std::strtol(text.c_str(), nullptr, 10);
}

fs::path local_app_data() {
  std::string local = env_text("LOCALAPPDATA");
  if (!local.empty()) return local;
  return fs::path(env_text("HOME")) / "AppData" / "Local";
}

// The data folder the real app would pick: the library's parent folder when
// the index applies a profile whose file exists, the account folder otherwise.
fs::path data_folder() {
  const fs::path local = local_app_data();
  const fs::path library = local / "Claude-3p" / "configLibrary";
  std::ifstream in(library / "_meta.json", std::ios::binary);
  if (in) {
    nlohmann::json meta = nlohmann::json::parse(in, nullptr, false);
    if (meta.is_object() && meta.contains("appliedId") && meta["appliedId"].is_string()) {
      const std::string id = meta["appliedId"].get<std::string>();
      std::error_code ec;
      if (!id.empty() && fs::is_regular_file(library / (id + ".json"), ec)) return local / "Claude-3p";
    }
  }
  return local / "Claude";
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

pid_t spawn_child(const std::string& self, std::vector<std::string> args) {
  args.insert(args.begin(), self);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool ignores_term(bool root) {
  const std::string who = env_text("ZEPHRA_STANDIN_IGNORE_TERM");
  return who == "all" || (root && who == "root");
}

int run_child() {
  const pid_t parent = getppid();
  const bool orphans_stay = env_text("ZEPHRA_STANDIN_ORPHANS_STAY") == "1";
  while (!term_requested) {
    if (!orphans_stay && getppid() != parent) return 0;  // the root is gone
    sleep_ms(25);
  }
  sleep_ms(env_number("ZEPHRA_STANDIN_STOP_DELAY_MS", 0));
  return 0;
}

int run_root() {
  sleep_ms(env_number("ZEPHRA_STANDIN_START_DELAY_MS", 0));
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) return 2;
  const std::string folder = data_folder().string();
  std::vector<pid_t> children;
  if (env_text("ZEPHRA_STANDIN_NO_FOLDER") == "1") {
    children.push_back(spawn_child(self, {"--type=gpu-process"}));
    children.push_back(spawn_child(self, {"--type=renderer"}));
  } else {
    children.push_back(spawn_child(self, {"--type=gpu-process", "--user-data-dir=\"" + folder + "\""}));
    children.push_back(spawn_child(self, {"--type=renderer", "--user-data-dir=" + folder, "--lang=pt-BR"}));
  }
  while (!term_requested) {
    for (pid_t& child : children)
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) child = -1;
    sleep_ms(25);
  }
  sleep_ms(env_number("ZEPHRA_STANDIN_STOP_DELAY_MS", 0));
  // Collect the children (they were asked to close with us) so none is left
  // as a zombie for whoever inherits it; bounded, like everything here.
  for (int round = 0; round < 80; ++round) {
    bool left = false;
    for (pid_t& child : children) {
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) child = -1;
      left |= child > 0;
    }
    if (!left) break;
    sleep_ms(25);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool child = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--type=", 7) == 0) child = true;
  // Never outlive a test run, whatever happens to whoever started us.
  alarm(static_cast<unsigned>(env_number("ZEPHRA_STANDIN_LIFETIME_S", 120)));
  struct sigaction action {};
  action.sa_handler = ignores_term(!child) ? SIG_IGN : on_term;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  return child ? run_child() : run_root();
}
