// The demo module's only exported symbol: starts the gateway simulator for
// the executable that loaded it.
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "app/demo_module.h"
#include "core/constants.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "sim/gateway_simulator.h"

namespace {

namespace fs = std::filesystem;
using zephra::sim::GatewaySimulator;

// The simulator keeps its ports from one run to the next in a sandbox: the
// tools' files name the gateway by its URL, and a new port would make a
// connection made in an earlier run look like another provider.
constexpr const char* PORTS_FILE = "demo-gateway-ports.json";

std::unique_ptr<GatewaySimulator> start_simulator(const fs::path& sandbox) {
  const fs::path ports_file = sandbox / PORTS_FILE;
  GatewaySimulator::Options options;
  try {
    if (fs::is_regular_file(ports_file)) {
      const zephra::Json ports = zephra::parse_json(zephra::read_text_file(ports_file));
      options.primary_port = ports.value("primary", 0);
      options.legacy_port = ports.value("legacy", 0);
    }
  } catch (...) {
    options = {};
  }
  auto simulator = std::make_unique<GatewaySimulator>(options);
  try {
    simulator->start();
  } catch (const std::runtime_error&) {
    // A remembered port is taken now: any free port will do.
    simulator = std::make_unique<GatewaySimulator>();
    simulator->start();
  }
  const zephra::Json ports{{"primary", simulator->port(zephra::sim::Root::primary)},
                           {"legacy", simulator->port(zephra::sim::Root::legacy)}};
  zephra::_atomic_write(ports_file, zephra::json_text(ports));
  return simulator;
}

void stop_simulator(void* simulator) { delete static_cast<GatewaySimulator*>(simulator); }

}  // namespace

#ifdef _WIN32
#define ZEPHRA_DEMO_EXPORT __declspec(dllexport)
#else
#define ZEPHRA_DEMO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ZEPHRA_DEMO_EXPORT int zephra_demo_entry(zephra::app::DemoCall* call) {
  using namespace zephra::app;
  if (!call || !call->version || std::string_view(call->version) != zephra::ZEPHRA_VERSION ||
      call->call_size != sizeof(DemoCall) || call->gateway_size != sizeof(DemoGateway) || !call->sandbox ||
      !call->gateway || !call->error) {
    if (call && call->error && call->call_size == sizeof(DemoCall))
      *call->error = "o módulo do modo demonstração não corresponde a esta versão do programa.";
    return 1;
  }
  try {
    std::unique_ptr<GatewaySimulator> simulator = start_simulator(*call->sandbox);
    call->gateway->primary = simulator->primary_root();
    call->gateway->legacy = simulator->legacy_root();
    call->gateway->alias = simulator->alias_root();
    call->gateway->deployment_id = simulator->deployment_id();
    call->gateway->ca_file = simulator->ca_file();
    call->stop = &stop_simulator;
    call->simulator = simulator.release();
    return 0;
  } catch (const std::exception& e) {
    *call->error = e.what();
  } catch (...) {
    *call->error = "falha desconhecida";
  }
  return 1;
}
