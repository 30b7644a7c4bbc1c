#pragma once
// The window lives in a loadable module (GTK and WebKitGTK with it), so that
// the commands start without loading the toolkit. The executable and the
// module are built and installed together; the entry checks the program's
// version and the sizes of what crosses, so a module from another build is
// refused instead of misread.
#include <cstddef>
#include <filesystem>
#include <string>

#include "app/engine.h"
#include "app/window.h"

namespace zephra::app {

inline constexpr const char* WINDOW_MODULE_FILE = "zephra-ondara-window.so";
inline constexpr const char* WINDOW_MODULE_ENTRY = "zephra_window_entry";

// What the module's entry receives: the caller's engine (moved from) and
// options, with their sizes as the caller compiled them.
struct WindowCall {
  const char* version;  // ZEPHRA_VERSION
  std::size_t engine_size;
  std::size_t options_size;
  Engine* engine;
  const WindowOptions* options;
};
using WindowEntry = int (*)(WindowCall* call);

// Loads the module from `module_dir` and runs the window. When the module
// cannot be loaded, prints a Portuguese explanation on `err` and returns 1:
// nothing of the user's was touched, and the commands still work.
int run_window_module(Engine engine, const WindowOptions& options, const std::filesystem::path& module_dir);

}  // namespace zephra::app
