/*
 * Starts a simulator, points the gateway layer at it for one scope, and puts everything back at
 * the end. The constructor starts the simulator first because endpoints_for reads its roots and CA
 * file, and keeps the old endpoints before configure replaces them. The destructor restores
 * endpoints and variables before it stops the simulator.
 */
#include "sim/sim_fixture.h"

#include "platform/env.h"

namespace zephra::sim {

ScopedSimulatedGateway::ScopedSimulatedGateway() : ScopedSimulatedGateway(GatewaySimulator::Options{}) {}

ScopedSimulatedGateway::ScopedSimulatedGateway(GatewaySimulator::Options options) : sim_(std::move(options)) {
  sim_.start();
  // A proxy from the environment must not carry loopback test traffic.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    saved_env_[name] = platform::get_env(name);
    platform::set_env(name, "*");
  }
  previous_ = gateway_endpoints();
  configure(endpoints_for(sim_));
}

ScopedSimulatedGateway::~ScopedSimulatedGateway() {
  configure_gateway(previous_);
  // Windows treats both names as one variable, so the second save there reads "*". The map's order
  // still ends right: "NO_PROXY" sorts before "no_proxy", so the value saved first is written
  // last.
  for (const auto& [name, value] : saved_env_) {
    if (value)
      platform::set_env(name, *value);
    else
      platform::unset_env(name);
  }
  sim_.stop();
}

void ScopedSimulatedGateway::configure(const GatewayEndpoints& endpoints) {
  endpoints_ = endpoints;
  configure_gateway(endpoints_);
}

GatewayEndpoints ScopedSimulatedGateway::endpoints_for(const GatewaySimulator& sim) {
  GatewayEndpoints e;
  e.primary = sim.primary_root();
  e.legacy = sim.legacy_root();
  e.alias = sim.alias_root();
  e.deployment_id = sim.deployment_id();
  e.mozilla_roots_pem = sim.ca_file();
  e.system_ca_file = sim.ca_file();
  e.marker_timeout = kMarkerTimeout;
  e.request_timeout = kRequestTimeout;
  e.inference_wait = kInferenceWait;
  e.inference_total = kInferenceTotal;
  return e;
}

}  // namespace zephra::sim
