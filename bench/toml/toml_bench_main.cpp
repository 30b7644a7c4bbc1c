// zephra_toml_bench: parse + render throughput of the document library on a
// ~1 MiB configuration built from the real Codex samples (each copy under
// its own table names), side by side with python3-tomlkit on the same text.
// Usage: zephra_toml_bench [SECONDS]   (ZEPHRA_SHARED_DIR locates the samples;
// ZEPHRA_PYTHON names the interpreter that has tomlkit, default Debian's
// /usr/bin/python3). tomlkit needs about two minutes for one round on 1 MiB.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toml/document.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One sample moved under `[prefix]`: its root keys go in that table and every
// header gains the prefix, so copies never collide.
std::string relocated(const std::string& sample, const std::string& prefix) {
  std::string out = "[" + prefix + "]\n";
  std::istringstream lines(sample);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[[")) {
      out += "[[" + prefix + "." + line.substr(2);
    } else if (line.starts_with("[")) {
      out += "[" + prefix + "." + line.substr(1);
    } else {
      out += line;
    }
    out += "\n";
  }
  return out;
}

std::string generate(const fs::path& samples, std::size_t target) {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (entry.path().extension() == ".toml") texts.push_back(read_file(entry.path()));
  }
  if (texts.empty()) throw std::runtime_error("no samples in " + samples.string());
  std::string out;
  for (std::size_t i = 0; out.size() < target; ++i) {
    out += relocated(texts[i % texts.size()], "config_" + std::to_string(i));
    out += "\n";
  }
  return out;
}

double ours(const std::string& text, double seconds) {
  using Clock = std::chrono::steady_clock;
  std::size_t rounds = 0, checksum = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    const auto doc = zephra::toml::Document::parse(text);
    checksum += doc.render().size();
    ++rounds;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds || rounds < 3);
  if (checksum != text.size() * rounds) throw std::runtime_error("render did not give the text back");
  return static_cast<double>(text.size()) * static_cast<double>(rounds) / elapsed / (1024.0 * 1024.0);
}

// Runs the tomlkit script (argument vector, no shell) and reads its figure.
double tomlkit(const fs::path& file, double seconds) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // python3-tomlkit is a Debian package: use Debian's interpreter, not
  // whichever python3 comes first on PATH.
  const char* chosen = std::getenv("ZEPHRA_PYTHON");
  const std::string python = chosen                           ? chosen
                             : fs::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                              : "python3";
  const std::string script = ZEPHRA_TOMLKIT_SCRIPT, path = file.string(), time = std::to_string(seconds);
  std::vector<char*> argv = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                             const_cast<char*>(path.c_str()), const_cast<char*>(time.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string figure;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) figure.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figure.empty()) return -1;
  return std::atof(figure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const char* shared = std::getenv("ZEPHRA_SHARED_DIR");
  const fs::path samples = fs::path(shared ? shared : ZEPHRA_DEFAULT_SHARED_DIR) / "real-configs" / "codex";
  const std::string text = generate(samples, 1024 * 1024);
  const fs::path file =
      fs::temp_directory_path() / ("zephra-toml-bench-" + std::to_string(getpid()) + ".toml");
  std::ofstream(file, std::ios::binary) << text;

  std::printf("input: %zu bytes (%.2f MiB), %zu lines\n", text.size(), text.size() / (1024.0 * 1024.0),
              static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  const double zephra_rate = ours(text, seconds);
  std::printf("zephra::toml parse + render: %10.2f MiB/s\n", zephra_rate);
  const double tomlkit_rate = tomlkit(file, seconds);
  fs::remove(file);
  if (tomlkit_rate <= 0) {
    std::printf("tomlkit parse + dumps:       unavailable (python3-tomlkit missing or failed)\n");
    return 1;
  }
  std::printf("tomlkit parse + dumps:       %10.4f MiB/s\n", tomlkit_rate);
  std::printf("ratio:                       %10.1fx\n", zephra_rate / tomlkit_rate);
  return 0;
}
