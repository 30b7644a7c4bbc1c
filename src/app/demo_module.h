#pragma once
// The demo's gateway simulator lives in a loadable module, so that the
// commands start without loading the HTTPS server and its libraries (they
// cost a third of the start of `status`). The executable and the module are
// built and installed together; the entry checks the program's version and
// the sizes of what crosses, so a module from another build is refused
// instead of misread.
#include <cstddef>
#include <filesystem>
#include <string>

namespace zephra::app {

inline constexpr const char* DEMO_MODULE_FILE = "zephra-ondara-demo.so";
inline constexpr const char* DEMO_MODULE_ENTRY = "zephra_demo_entry";

// Where the running simulator answers.
struct DemoGateway {
  std::string primary;
  std::string legacy;
  std::string alias;
  std::string deployment_id;
  std::filesystem::path ca_file;
};

// What crosses into the module: the sandbox (in), the gateway and a way to
// stop the simulator (out), or the reason it could not start.
struct DemoCall {
  const char* version;  // ZEPHRA_VERSION
  std::size_t call_size;
  std::size_t gateway_size;
  const std::filesystem::path* sandbox;
  DemoGateway* gateway;
  void* simulator = nullptr;                // out: the running simulator
  void (*stop)(void* simulator) = nullptr;  // out: stops and frees it
  std::string* error;                       // out: why it did not start
};
using DemoEntry = int (*)(DemoCall* call);

// A simulator started through the module; stops it when destroyed.
class DemoSimulatorHandle {
 public:
  DemoSimulatorHandle() = default;
  DemoSimulatorHandle(void* simulator, void (*stop)(void*)) : simulator_(simulator), stop_(stop) {}
  DemoSimulatorHandle(DemoSimulatorHandle&& other) noexcept
      : simulator_(other.simulator_), stop_(other.stop_) {
    other.simulator_ = nullptr;
  }
  DemoSimulatorHandle& operator=(DemoSimulatorHandle&&) = delete;
  DemoSimulatorHandle(const DemoSimulatorHandle&) = delete;
  ~DemoSimulatorHandle() {
    if (simulator_ && stop_) stop_(simulator_);
  }

 private:
  void* simulator_ = nullptr;
  void (*stop_)(void*) = nullptr;
};

// Loads the module from `module_dir` and starts the simulator, its ports kept
// in `sandbox` from one run to the next. Throws std::runtime_error with a
// Portuguese text when the module is missing or the simulator cannot start.
DemoSimulatorHandle start_demo_simulator(const std::filesystem::path& module_dir,
                                         const std::filesystem::path& sandbox, DemoGateway& gateway);

}  // namespace zephra::app
