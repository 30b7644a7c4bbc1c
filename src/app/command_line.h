#pragma once
// The program's command line: no sub-command opens the window; status,
// validate, connect, switch, test, backups and restore run headless. The access key never comes from
// the command line (other local users can read it there).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo.h"

namespace zephra::app {

enum class Command { window, status, validate, connect, switch_mode, test, backups, restore };

struct CommandLine {
  Command command = Command::window;
  std::string tool;   // empty for "status" of every tool
  std::string mode;   // switch: "api", "account" or "previous" (the page's words are accepted too)
  std::string model;  // connect
  std::string backup_id;  // restore
  bool json = false;
  bool automation = false;  // the window accepts a WebDriver session
  bool demo = false;
  DemoOptions demo_options;
};

struct ParsedCommandLine {
  bool run = false;   // false: nothing to run; end with `exit_code`
  int exit_code = 0;  // 0 after --help / --version, 2 after a usage error
  std::string out;    // help or version text
  std::string err;    // the usage error; names a wrong value unless it looks like a key
  CommandLine line;
};

inline constexpr int EXIT_USAGE = 2;

// Text from outside (a gateway's model name, a path, a value in a file) as it
// may be shown on a terminal: C0 and C1 controls, DEL, the bidirectional
// controls and invalid UTF-8 come out escaped (\x1b, \u202e), so no text can
// move the cursor, clear the screen, retitle the window or reorder a line.
std::string terminal_safe(std::string_view text);

// Columns `text` takes on a terminal (one per character).
std::size_t display_columns(std::string_view text);
// `text` cut at spaces into lines of at most `width` columns (a longer word,
// such as a path, stays whole on a line of its own); lines after the first
// start with `indent` spaces. No final line break.
std::string wrap_text(std::string_view text, std::size_t width, std::size_t indent);
// Every line of `text` cut as wrap_text does, each going on under its own indentation.
std::string wrap_lines(std::string_view text, std::size_t width);
// The width of the terminal on file descriptor `fd`, or 80 when it is not one.
std::size_t output_width(int fd);

// The mode a word names: "api"/"gateway", "account"/"conta",
// "previous"/"anterior"; empty for anything else.
std::string canonical_mode(std::string_view word);

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);  // args without argv[0]

}  // namespace zephra::app
