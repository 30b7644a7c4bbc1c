/*
 * Loads the demo module, looks up its entry by name and calls it once with a DemoCall that points
 * at the caller's objects. The entry fills in the gateway and hands back the simulator with its
 * stop function, and both pass to the returned DemoSimulatorHandle. Failures detected here leave
 * through refuse as a std::runtime_error.
 */
#include "app/demo_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>

#include "core/constants.h"

namespace zephra::app {

namespace {

[[noreturn]] void refuse(const std::string& detail) {
  throw std::runtime_error("Não foi possível iniciar o gateway simulado do modo demonstração (" + detail +
                           "). Nenhuma configuração foi alterada.");
}

// The module stays loaded until the process ends: the simulator's threads
// run its code.
DemoEntry load_entry(const std::filesystem::path& module) {
#ifdef _WIN32
  HMODULE handle = ::LoadLibraryW(module.c_str());
  if (!handle) refuse(module.string() + ": não foi possível carregar");
  auto entry =
      reinterpret_cast<DemoEntry>(reinterpret_cast<void*>(::GetProcAddress(handle, DEMO_MODULE_ENTRY)));
#else
  // RTLD_NOW resolves the symbols at once, so a missing one is reported here and not in the middle
  // of a later call.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may return null, which must not reach the std::string parameter.
    const char* why = ::dlerror();
    refuse(why ? why : module.string());
  }
  auto entry = reinterpret_cast<DemoEntry>(::dlsym(handle, DEMO_MODULE_ENTRY));
#endif
  if (!entry) refuse(module.string() + ": não é o módulo desta versão");
  return entry;
}

}  // namespace

DemoSimulatorHandle start_demo_simulator(const std::filesystem::path& module_dir,
                                         const std::filesystem::path& sandbox, DemoGateway& gateway) {
  const DemoEntry entry = load_entry(module_dir / DEMO_MODULE_FILE);
  std::string error;
  DemoCall call{ZEPHRA_VERSION.data(),
                sizeof(DemoCall),
                sizeof(DemoGateway),
                &sandbox,
                &gateway,
                nullptr,
                nullptr,
                &error};
  // A simulator without a stop function could not be ended by the handle, so both are required
  // besides the zero result.
  if (entry(&call) != 0 || !call.simulator || !call.stop)
    refuse(error.empty() ? "falha desconhecida" : error);
  return DemoSimulatorHandle(call.simulator, call.stop);
}

}  // namespace zephra::app
