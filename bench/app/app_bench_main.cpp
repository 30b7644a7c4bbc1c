// zephra_app_bench [RUNS]: figures of the built zephra-ondara, in demo mode.
//   - window: process start → the page's first contentful paint (Paint Timing,
//     read through WebDriver; the process start from /proc), under Xvfb, for
//     the program and for a bare WebKitGTK window on a one-line page (same
//     toolkit and settings), with their ratio;
//   - memory: resident and proportional set size of the program and the
//     WebKit processes it started, once the three statuses are shown;
//   - CLI: wall time of "status" for the three tools beside the start of a
//     trivial process (/bin/true) in the same run: without the demo (a
//     throwaway home), the same with GTK and WebKitGTK preloaded (what a
//     command cost while the window was linked into the executable), with
//     the simulator started in process (--demo) and attached to a running
//     one (--gateway).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <thread>

#include "app/e2e/app_under_test.h"
#include "app/e2e/child_process.h"
#include "app/e2e/window_session.h"
#include "testing/test_env.h"

namespace {
namespace fs = std::filesystem;
using namespace zephra;
using namespace zephra::e2e;
using Clock = std::chrono::steady_clock;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fields of /proc/PID/stat after the command name.
std::vector<std::string> stat_fields(int pid) {
  std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;  // [0] state, [1] ppid, ... [19] starttime
}

// The window program started with `marker` (its sandbox) in its arguments;
// WebKitWebDriver's own command line never holds it.
int find_program(const std::string& marker) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string cmdline = read_all(entry.path() / "cmdline");
    if (cmdline.find("--automation") != std::string::npos && cmdline.find(marker) != std::string::npos)
      return std::stoi(name);
  }
  return -1;
}

std::vector<int> with_descendants(int root) {
  std::vector<int> all = {root};
  for (size_t i = 0; i < all.size(); ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      auto fields = stat_fields(std::stoi(name));
      if (fields.size() > 1 && std::stoi(fields[1]) == all[i]) all.push_back(std::stoi(name));
    }
  }
  return all;
}

// Process start in milliseconds since the epoch.
double process_start_epoch_ms(int pid) {
  double boot_seconds = 0;
  std::istringstream stat(read_all("/proc/stat"));
  for (std::string line; std::getline(stat, line);)
    if (line.rfind("btime ", 0) == 0) boot_seconds = std::stod(line.substr(6));
  auto fields = stat_fields(pid);
  const double ticks = std::stod(fields.at(19));
  return (boot_seconds + ticks / static_cast<double>(::sysconf(_SC_CLK_TCK))) * 1000.0;
}

long kib_field(const fs::path& file, const std::string& key) {
  std::istringstream in(read_all(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct WindowFigures {
  double paint_ms = 0, min_ms = 0, max_ms = 0;
  long rss_kib = 0, pss_kib = 0;
};

// `program`: empty for zephra-ondara, else another window program started the
// same way (the bare WebKitGTK baseline).
WindowFigures window_figures(int runs, const std::string& label, const std::string& program,
                             const std::vector<std::string>& extra_args = {}) {
  std::vector<double> paint_ms;
  WindowFigures out;
  for (int run = 0; run < runs; ++run) {
    Sandbox sandbox;
    zephra::testing::ScopedEnv env;
    if (!program.empty()) env.set("ZEPHRA_APP_UNDER_TEST", program);
    WindowSession session(sandbox.root(), extra_args);
    WebDriver& wd = session.driver();
    Json paint = wd.wait_until(
        "const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint')"
        " || performance.getEntriesByType('paint')[0];"
        "return p ? performance.timeOrigin + p.startTime : null",
        "the first paint");
    const int pid = find_program(sandbox.root().string());
    paint_ms.push_back(paint.get<double>() - process_start_epoch_ms(pid));
    if (program.empty()) session.wait_for_statuses();
    if (run == runs - 1) {
      std::cout << label << ": processes after load:\n";
      for (int p : with_descendants(pid)) {
        const fs::path proc = "/proc/" + std::to_string(p);
        std::string comm = read_all(proc / "comm");
        comm.erase(comm.find_last_not_of('\n') + 1);
        long r = kib_field(proc / "status", "VmRSS:"), s = kib_field(proc / "smaps_rollup", "Pss:");
        out.rss_kib += r;
        out.pss_kib += s;
        std::cout << "  " << comm << ": RSS " << r / 1024 << " MiB, PSS " << s / 1024 << " MiB\n";
      }
    }
  }
  out.paint_ms = median(paint_ms);
  out.min_ms = *std::min_element(paint_ms.begin(), paint_ms.end());
  out.max_ms = *std::max_element(paint_ms.begin(), paint_ms.end());
  std::cout << label << ": process start to first paint, median of " << runs << ": " << out.paint_ms
            << " ms (min " << out.min_ms << ", max " << out.max_ms << ")\n";
  std::cout << label << ": memory after load, all processes: RSS " << out.rss_kib / 1024 << " MiB, PSS "
            << out.pss_kib / 1024 << " MiB\n";
  return out;
}

void window_comparison(int runs) {
  const WindowFigures ours = window_figures(runs, "window", "");
  const WindowFigures bare = window_figures(runs, "bare WebKitGTK page", ZEPHRA_BARE_WEBKIT_EXE);
  // The program's page without the program: what the page itself costs.
  const fs::path our_page = app_executable().parent_path() / "ui" / "index.html";
  const WindowFigures page =
      window_figures(runs, "bare WebKitGTK window on our page", ZEPHRA_BARE_WEBKIT_EXE, {"--page", our_page.string()});
  std::cout << "window: first paint, our page in the bare window / bare page: " << page.paint_ms / bare.paint_ms
            << "; ours / our page in the bare window: " << ours.paint_ms / page.paint_ms << "\n";
  std::cout << "window: first paint ratio ours / bare: " << ours.paint_ms / bare.paint_ms
            << "; memory ours / bare: RSS " << static_cast<double>(ours.rss_kib) / bare.rss_kib << ", PSS "
            << static_cast<double>(ours.pss_kib) / bare.pss_kib << "\n";
}

double time_run(const std::vector<std::string>& argv, const Environment& env) {
  const auto start = Clock::now();
  Finished f = run_to_end(argv, env);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (f.status != 0) std::cerr << argv[0] << " failed: " << f.err;
  return ms;
}

double time_status(const std::vector<std::string>& extra, const fs::path& sandbox) {
  std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox", sandbox.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("status");
  return time_run(argv, environment_with({{"DISPLAY", std::nullopt}}));
}

void cli_figures(int runs) {
  Sandbox sandbox;
  std::vector<double> trivial, plain, in_process, attached;
  // Without the demo: the real command in a throwaway home (nothing on the
  // network; the three files are absent).
  const fs::path home = sandbox.root() / "home";
  fs::create_directories(home);
  const Environment plain_env = environment_with({{"DISPLAY", std::nullopt},
                                                  {"HOME", home.string()},
                                                  {"LOCALAPPDATA", (home / "local").string()},
                                                  {"XDG_DATA_HOME", (home / "local").string()},
                                                  {"CODEX_HOME", std::nullopt},
                                                  {"CLAUDE_CONFIG_DIR", std::nullopt}});
  // What the commands paid while the window was linked into the executable:
  // the same status with GTK and WebKitGTK loaded at start.
  Environment linked_env = plain_env;
  linked_env["LD_PRELOAD"] = "libwebkit2gtk-4.1.so.0 libgtk-3.so.0";
  std::vector<double> linked;
  for (int i = 0; i < runs; ++i) {
    trivial.push_back(time_run({"/bin/true"}, plain_env));
    plain.push_back(time_run({app_executable().string(), "status"}, plain_env));
    linked.push_back(time_run({app_executable().string(), "status"}, linked_env));
    in_process.push_back(time_status({}, sandbox.root()));
  }

  const fs::path ca = sandbox.root() / "ca.pem", log = sandbox.root() / "sim.log";
  ChildProcess sim({simulator_executable().string(), "--ca-out", ca.string()}, environment_with({}), log);
  std::string primary;
  for (int i = 0; i < 200 && primary.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream in(read_all(log));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("primary: ", 0) == 0 && fs::exists(ca)) primary = line.substr(9);
  }
  for (int i = 0; i < runs; ++i) attached.push_back(time_status({"--gateway", primary, "--ca", ca.string()}, sandbox.root()));
  std::cout << "cli: trivial process (/bin/true), median of " << runs << ": " << median(trivial) << " ms\n";
  std::cout << "cli: status of the three tools, median of " << runs << ": " << median(plain) << " ms ("
            << median(plain) / median(trivial) << "x the trivial process); with GTK and WebKitGTK loaded at start "
            << "(the window linked in): " << median(linked) << " ms; demo: " << median(in_process)
            << " ms with the simulator started in process, " << median(attached)
            << " ms attached to a running simulator\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string missing;
  if (WindowSession::available(&missing))
    window_comparison(runs);
  else
    std::cout << "window: skipped (" << missing << " missing)\n";
  cli_figures(runs * 2);
  return 0;
}
