// On Windows the window is linked into the executable: what keeps the
// commands light on Linux (GTK and WebKitGTK in a module loaded only for the
// window) is done here by WebView2Loader.dll, loaded only when the window
// opens (window_webview2_runtime.cpp). The rest of the host needs nothing
// beyond the system libraries every Windows program loads.
#include <utility>

#include "app/window_module.h"

namespace zephra::app {

int run_window_module(Engine engine, const WindowOptions& options, const std::filesystem::path&) {
  return run_window(std::move(engine), options);
}

}  // namespace zephra::app
