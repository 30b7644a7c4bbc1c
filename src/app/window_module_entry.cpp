// The window module's only exported symbol: runs the window for the
// executable that loaded it.
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/window_module.h"
#include "core/constants.h"

// Compares the caller's version and struct sizes with its own, then moves the engine into
// run_window and returns its status; a mismatch or an exception returns 1.
extern "C" __attribute__((visibility("default"))) int zephra_window_entry(zephra::app::WindowCall* call) {
  using namespace zephra::app;
  // Null tests come first: building a string_view from a null version is undefined behaviour.
  if (!call || !call->version || std::string_view(call->version) != zephra::ZEPHRA_VERSION ||
      call->engine_size != sizeof(Engine) || call->options_size != sizeof(WindowOptions)) {
    std::fputs("A janela instalada não corresponde a esta versão do programa. Reinstale o Zephra Ondara.\n",
               stderr);
    return 1;
  }
  // Exceptions end here, so the executable gets a plain status across the C entry.
  try {
    return run_window(std::move(*call->engine), *call->options);
  } catch (...) {
    std::fputs("Não foi possível abrir a janela. Feche e abra o instalador e tente novamente.\n", stderr);
    return 1;
  }
}
