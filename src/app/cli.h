#pragma once
// The headless commands: the same bridge and results as the page, printed as
// JSON (--json, exact) or as short Portuguese lines (values from outside
// escaped for the terminal).
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/bridge.h"
#include "app/command_line.h"

namespace zephra::app {

struct CliStreams {
  std::ostream& out;
  std::ostream& err;
  // Gives the access key (ZEPHRA_KEY or standard input); called only by the
  // commands that need one.
  std::function<std::string()> read_key;
  // The display name of a model id, for the status lines.
  std::function<std::string(const std::string&)> model_name;
  // Long commands print their steps on `err` as they go, when `err` is the
  // process's standard error and that is a terminal.
  bool steps_on_terminal = true;
  // Columns of the human output (the terminal's, else 80).
  std::size_t width = 80;
};

// Runs one command; returns the exit status (0 success, 1 failure).
int run_cli_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io);

// ZEPHRA_KEY when present and not empty; otherwise standard input (a prompt
// without echo on a terminal, else read_key_from_stream).
std::string read_key_from_environment_or_stdin();

// The most standard input may hold for a key.
inline constexpr std::size_t KEY_INPUT_LIMIT = 64 * 1024;
// Everything `in` holds up to KEY_INPUT_LIMIT bytes. A longer input gives the
// empty text (which the key check refuses) after reading one byte past the
// limit, never more: memory stays bounded and an endless input ends at once.
std::string read_key_from_stream(std::istream& in);

}  // namespace zephra::app
