#pragma once
// Test helper: a running gateway simulator that the gateway layer is aimed at
// for the scope's lifetime.
//
//   zephra::sim::ScopedSimulatedGateway gateway;   // starts it, configure_gateway(...)
//   auto models = zephra::validate_zephra_key("zp_test_abc");
//   gateway.sim().set_fault(zephra::sim::Root::primary, zephra::sim::ACCESS_PATH, {.status = 500});
//
// The gateway trusts the simulator's CA (as the Mozilla set and as the system
// store), uses short time-outs, and no proxy applies to it. At the end the
// endpoints in force before, and the proxy variables, come back.
#include <map>
#include <optional>
#include <string>

#include "gateway/endpoints.h"
#include "sim/gateway_simulator.h"

namespace zephra::sim {

class ScopedSimulatedGateway {
 public:
  ScopedSimulatedGateway();
  explicit ScopedSimulatedGateway(GatewaySimulator::Options options);
  ~ScopedSimulatedGateway();
  ScopedSimulatedGateway(const ScopedSimulatedGateway&) = delete;
  ScopedSimulatedGateway& operator=(const ScopedSimulatedGateway&) = delete;

  GatewaySimulator& sim() { return sim_; }
  const GatewayEndpoints& endpoints() const { return endpoints_; }
  // Replaces the endpoints in force (shorter time-outs, another trust store...).
  void configure(const GatewayEndpoints& endpoints);

  // Endpoints aimed at `sim`: its roots, alias, deployment and CA, and the
  // test time-outs below.
  static GatewayEndpoints endpoints_for(const GatewaySimulator& sim);
  static constexpr std::chrono::milliseconds kMarkerTimeout{1500};
  static constexpr std::chrono::milliseconds kRequestTimeout{5000};
  static constexpr std::chrono::milliseconds kInferenceWait{5000};
  static constexpr std::chrono::milliseconds kInferenceTotal{10000};

 private:
  GatewaySimulator sim_;
  GatewayEndpoints previous_;
  GatewayEndpoints endpoints_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace zephra::sim
