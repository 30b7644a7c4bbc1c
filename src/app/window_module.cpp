#include "app/window_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "core/constants.h"

namespace zephra::app {

namespace {

void explain(const std::string& detail) {
  std::fprintf(stderr,
               "Não foi possível carregar a janela do Zephra Ondara. Nenhuma configuração foi alterada; os "
               "comandos continuam disponíveis (zephra-ondara --help).\n%s\n",
               detail.c_str());
}

}  // namespace

int run_window_module(Engine engine, const WindowOptions& options, const std::filesystem::path& module_dir) {
  const std::filesystem::path module = module_dir / WINDOW_MODULE_FILE;
  // A library missing from the system shows here, not halfway through the
  // window. Lazy binding: resolving every symbol of WebKitGTK and its
  // libraries up front (RTLD_NOW) took longer than the rest of the start-up.
  // The module stays loaded until the process ends (the toolkit does not
  // support being unloaded).
  void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    explain(why ? why : module.string());
    return 1;
  }
  auto entry = reinterpret_cast<WindowEntry>(::dlsym(handle, WINDOW_MODULE_ENTRY));
  if (!entry) {
    explain(module.string() + ": não é o módulo desta versão.");
    return 1;
  }
  WindowCall call{ZEPHRA_VERSION.data(), sizeof(Engine), sizeof(WindowOptions), &engine, &options};
  return entry(&call);
}

}  // namespace zephra::app
