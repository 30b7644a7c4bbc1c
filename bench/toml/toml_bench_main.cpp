// zephra_toml_bench: parse + render throughput of the document library on a
// ~1 MiB configuration built from the real Codex samples (each copy under
// its own table names), in one run beside toml++ parsing alone and parsing +
// serialising the same text (zephra_tomlpp, its own process), python3-tomlkit
// parse + dumps on a 64 KiB cut (it needs minutes for 1 MiB), and, as whole
// processes, zephra-toml-decode --roundtrip against a toml++ program that only
// parses.
// Then the time status and connect spend on configurations of 37,500 to
// 300,000 tables (4 MB), per table, which stays flat when every step is linear.
// Usage: zephra_toml_bench [SECONDS | --many-tables]   (SECONDS for each in-process figure,
// taken in five turns; ZEPHRA_SHARED_DIR locates the samples; ZEPHRA_PYTHON
// names the interpreter that has tomlkit, default Debian's /usr/bin/python3).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toml/document.h"
#include "toml/plain.h"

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

struct Ran {
  int status = -1;
  std::string out;
  double wall_ms = 0;
};

// Runs argv (no shell) with standard input from `input` and captures its
// standard output.
Ran run(const std::vector<std::string>& args, const fs::path& input) {
  Ran ran;
  int out[2];
  if (pipe(out) != 0) return ran;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) ran.out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  if (rc != 0) return ran;
  int status = 0;
  waitpid(pid, &status, 0);
  ran.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return ran;
}

double figure(const Ran& ran) { return ran.status == 0 && !ran.out.empty() ? std::atof(ran.out.c_str()) : -1; }

double tomlkit(const fs::path& file, double seconds) {
  // python3-tomlkit is a Debian package: use Debian's interpreter, not
  // whichever python3 comes first on PATH.
  const char* chosen = std::getenv("ZEPHRA_PYTHON");
  const std::string python = chosen                           ? chosen
                             : fs::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                              : "python3";
  return figure(run({python, ZEPHRA_TOMLKIT_SCRIPT, file.string(), std::to_string(seconds)}, "/dev/null"));
}

// `tables` one-key tables under a user's usual root keys, as a Codex
// configuration that collected many project tables looks.
std::string many_tables(std::size_t tables) {
  std::string out = "model = \"o3\"\nmodel_provider = \"openai\"\n\n";
  for (std::size_t i = 0; i < tables; ++i) out += "[t" + std::to_string(i) + "]\nk = " + std::to_string(i % 10) + "\n";
  return out;
}

// Processor milliseconds of `what` run once (the best of three): this
// process's own time, so a busy machine moves the figure less than the clock.
template <typename What>
double best_ms(What what) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const std::clock_t start = std::clock();
    what();
    best = std::min(best, 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

// What status and connect do with a configuration of many tables: the plain
// read, and the document read, one root key set and a table of ours added,
// rendered. Time per table stays flat when every step is linear.
void many_tables_figures() {
  for (const std::size_t tables : {37500u, 75000u, 150000u, 300000u}) {
    const std::string text = many_tables(tables);
    std::size_t sink = 0;
    const double plain_ms = best_ms([&] { sink += zephra::toml::parse_plain(text).is_table(); });
    const double edit_ms = best_ms([&] {
      auto doc = zephra::toml::Document::parse(text);
      doc.root().set("model_provider", zephra::Json("zephra"));
      zephra::Json provider = zephra::Json::object();
      provider["name"] = "zephra";
      zephra::Json providers = zephra::Json::object();
      providers["zephra"] = provider;
      doc.root().set("model_providers", providers);
      sink += doc.render().size();
    });
    std::printf("%zu tables (%.2f MiB): plain read %8.1f ms (%.2f us/table); parse + set + render %8.1f ms "
                "(%.2f us/table)%s\n",
                tables, text.size() / (1024.0 * 1024.0), plain_ms, plain_ms * 1000 / tables, edit_ms,
                edit_ms * 1000 / tables, sink ? "" : " ");
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--many-tables") {
    many_tables_figures();
    return 0;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const char* shared = std::getenv("ZEPHRA_SHARED_DIR");
  const fs::path samples = fs::path(shared ? shared : ZEPHRA_DEFAULT_SHARED_DIR) / "real-configs" / "codex";
  const std::string text = generate(samples, 1024 * 1024);
  const std::string small = generate(samples, 64 * 1024);
  const fs::path folder = fs::temp_directory_path();
  const fs::path file = folder / ("zephra-toml-bench-" + std::to_string(getpid()) + ".toml");
  const fs::path small_file = folder / ("zephra-toml-bench-" + std::to_string(getpid()) + "-64k.toml");
  std::ofstream(file, std::ios::binary) << text;
  std::ofstream(small_file, std::ios::binary) << small;

  std::printf("input: %zu bytes (%.2f MiB), %zu lines\n", text.size(), text.size() / (1024.0 * 1024.0),
              static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  // In turns of a fifth of the time each, so that a busy moment of the
  // machine falls on all three alike; each figure is the median of its turns,
  // the ratio the median of the turns' ratios.
  constexpr int kTurns = 5;
  const std::string slice = std::to_string(seconds / kTurns);
  std::vector<double> zephra_rates, parse_rates, both_rates, ratios;
  for (int i = 0; i < kTurns; ++i) {
    zephra_rates.push_back(ours(text, seconds / kTurns));
    parse_rates.push_back(figure(run({ZEPHRA_TOMLPP_EXE, slice}, file)));
    both_rates.push_back(figure(run({ZEPHRA_TOMLPP_EXE, slice, "serialise"}, file)));
    ratios.push_back(zephra_rates.back() / parse_rates.back());
  }
  std::printf("zephra::toml parse + render (lossless): %10.2f MiB/s\n", median(zephra_rates));
  std::printf("toml++ parse only:                      %10.2f MiB/s  (ours / toml++ parse: %.2fx)\n",
              median(parse_rates), median(ratios));
  std::printf("toml++ parse + serialise:               %10.2f MiB/s\n", median(both_rates));

  // Whole processes on the 1 MiB file, interleaved so load falls on both alike.
  std::vector<double> decode_ms, tomlpp_ms;
  for (int i = 0; i < 15; ++i) {
    const Ran a = run({ZEPHRA_TOML_DECODE_EXE, "--roundtrip"}, file);
    const Ran b = run({ZEPHRA_TOMLPP_EXE}, file);
    if (a.status != 0 || a.out != text || b.status != 0) {
      std::printf("whole process: a run failed or did not give the text back\n");
      break;
    }
    decode_ms.push_back(a.wall_ms);
    tomlpp_ms.push_back(b.wall_ms);
  }
  if (!decode_ms.empty())
    std::printf("whole process, median of %zu: zephra-toml-decode --roundtrip %.1f ms, toml++ parse only %.1f ms "
                "(%.2fx)\n",
                decode_ms.size(), median(decode_ms), median(tomlpp_ms), median(decode_ms) / median(tomlpp_ms));

  many_tables_figures();

  const double small_rate = ours(small, seconds);
  const double tomlkit_rate = tomlkit(small_file, seconds);
  fs::remove(file);
  fs::remove(small_file);
  std::printf("64 KiB: zephra::toml parse + render %.2f MiB/s\n", small_rate);
  if (tomlkit_rate <= 0) {
    std::printf("64 KiB: tomlkit parse + dumps unavailable (python3-tomlkit missing or failed)\n");
    return 1;
  }
  std::printf("64 KiB: tomlkit parse + dumps %.4f MiB/s (ours %.0fx)\n", tomlkit_rate, small_rate / tomlkit_rate);
  return 0;
}
