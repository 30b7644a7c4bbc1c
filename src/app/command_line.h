#pragma once
// The program's command line: no sub-command opens the window; status,
// validate, connect and switch run headless. The access key never comes from
// the command line (other local users can read it there).
#include <string>
#include <vector>

#include "app/demo.h"

namespace zephra::app {

enum class Command { window, status, validate, connect, switch_mode };

struct CommandLine {
  Command command = Command::window;
  std::string tool;   // empty for "status" of every tool
  std::string mode;   // switch: "api" or "account"
  std::string model;  // connect
  bool json = false;
  bool automation = false;  // the window accepts a WebDriver session
  bool demo = false;
  DemoOptions demo_options;
};

struct ParsedCommandLine {
  bool run = false;   // false: nothing to run; end with `exit_code`
  int exit_code = 0;  // 0 after --help / --version, 2 after a usage error
  std::string out;    // help or version text
  std::string err;    // the usage error, never echoing an argument
  CommandLine line;
};

inline constexpr int EXIT_USAGE = 2;

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);  // args without argv[0]

}  // namespace zephra::app
