/*
 * Takes the arguments from the wide command line as UTF-8, and switches the standard streams to
 * binary and the console's output to UTF-8. The earlier code page is kept in a file-level
 * variable, because the exit handler that restores it takes no arguments.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/wide.h"

namespace zephra::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // When the wide line cannot be split, the narrow argv is used as it stands.
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

namespace {
// Zero means that there is nothing to restore.
UINT g_previous_output_cp = 0;
void restore_code_page() {
  if (g_previous_output_cp) ::SetConsoleOutputCP(g_previous_output_cp);
}
}  // namespace

void prepare_console() {
  // Text already buffered must go out before the mode changes, or it would lose its line-end
  // translation.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::_setmode(::_fileno(stdin), _O_BINARY);
  const UINT previous = ::GetConsoleOutputCP();
  // A previous value of 0 means that no console code page could be read, as when output has no
  // console. The exit handler is registered only after a switch that succeeded.
  if (previous != 0 && previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
    g_previous_output_cp = previous;
    std::atexit(restore_code_page);
  }
}

}  // namespace zephra::platform
