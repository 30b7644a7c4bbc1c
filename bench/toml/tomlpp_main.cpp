// zephra_tomlpp: toml++ on its own, the yardstick of the TOML benchmark.
//   zephra_tomlpp < FILE                       parse once, print nothing (a whole process)
//   zephra_tomlpp SECONDS [serialise] < FILE   parse (and serialise) for SECONDS, print MiB/s
// The benchmark's input is ASCII (real Codex configurations), far from the
// inputs that reach toml++'s internal assumptions.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

int main(int argc, char** argv) {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  try {
    if (argc < 2) {
      const toml::table table = toml::parse(text);
      return table.empty() ? 1 : 0;
    }
    const double seconds = std::atof(argv[1]);
    const bool serialise = argc > 2 && std::strcmp(argv[2], "serialise") == 0;
    using Clock = std::chrono::steady_clock;
    std::size_t rounds = 0, checksum = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      const toml::table table = toml::parse(text);
      if (serialise) {
        std::ostringstream out;
        out << table;
        checksum += out.str().size();
      } else {
        checksum += table.size();
      }
      ++rounds;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds || rounds < 3);
    if (checksum == 0) return 1;
    std::printf("%.4f\n", static_cast<double>(text.size()) * static_cast<double>(rounds) / elapsed / (1024.0 * 1024.0));
  } catch (const toml::parse_error& e) {
    std::cerr << "toml++: " << e.description() << "\n";
    return 1;
  }
  return 0;
}
