#include "app/demo.h"

#include <stdlib.h>

#include <regex>
#include <system_error>

#include "core/constants.h"
#include "core/files.h"
#include "core/text.h"
#include "gateway/endpoints.h"
#include "platform/env.h"
#include "sim/gateway_simulator.h"

extern char** environ;

namespace zephra::app {
namespace fs = std::filesystem;

const std::vector<DemoKey>& demo_keys() {
  static const std::vector<DemoKey> keys = {
      {"zp_test_demo_ondara", "Válida"},
      {"zp_test_demo_expired", "Expirada"},
      {"zp_test_demo_quota", "Limite atingido"},
  };
  return keys;
}

bool is_loopback_https_url(const std::string& url) {
  static const std::regex form(R"(^https://(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|localhost|\[::1\])(:\d{1,5})?$)");
  return std::regex_match(url, form);
}

namespace {

fs::path new_temporary_sandbox() {
  std::string pattern = (fs::temp_directory_path() / "zephra-demo-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
}

// The simulator keeps its ports from one run to the next in a sandbox: the
// tools' files name the gateway by its URL, and a new port would make a
// connection made in an earlier run look like another provider.
constexpr const char* PORTS_FILE = "demo-gateway-ports.json";

std::unique_ptr<sim::GatewaySimulator> start_simulator(const fs::path& sandbox) {
  const fs::path ports_file = sandbox / PORTS_FILE;
  sim::GatewaySimulator::Options options;
  try {
    if (fs::is_regular_file(ports_file)) {
      std::string text = read_text_file(ports_file);
      Json ports = parse_json(text);
      options.primary_port = ports.value("primary", 0);
      options.legacy_port = ports.value("legacy", 0);
    }
  } catch (...) {
    options = {};
  }
  auto simulator = std::make_unique<sim::GatewaySimulator>(options);
  try {
    simulator->start();
  } catch (const std::runtime_error&) {
    // A remembered port is taken now: any free port will do.
    simulator = std::make_unique<sim::GatewaySimulator>();
    simulator->start();
  }
  Json ports{{"primary", simulator->port(sim::Root::primary)}, {"legacy", simulator->port(sim::Root::legacy)}};
  _atomic_write(ports_file, json_text(ports));
  return simulator;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace

DemoMode::DemoMode(const DemoOptions& options) : original_environment_(current_environment()) {
  if (!options.gateway.empty()) {
    if (!is_loopback_https_url(options.gateway) ||
        (!options.legacy_gateway.empty() && !is_loopback_https_url(options.legacy_gateway)))
      throw DemoSetupError("No modo demonstração o gateway precisa ser https em um endereço local (127.0.0.1, localhost).");
    if (options.ca_file.empty() || !fs::is_regular_file(options.ca_file))
      throw DemoSetupError("Informe com --ca o certificado da autoridade do simulador (arquivo PEM).");
  } else if (!options.legacy_gateway.empty() || !options.ca_file.empty()) {
    throw DemoSetupError("--legacy-gateway e --ca só valem junto com --gateway.");
  }

  sandbox_ = options.sandbox.empty() ? new_temporary_sandbox() : fs::absolute(options.sandbox);
  const fs::path home = sandbox_ / "home", local = sandbox_ / "local";
  fs::create_directories(home);
  fs::create_directories(local);
  const std::pair<const char*, fs::path> redirected[] = {
      {"HOME", home},
      {"USERPROFILE", home},
      {"LOCALAPPDATA", local},
      {"XDG_DATA_HOME", local},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_CACHE_HOME", home / ".cache"},
      {"XDG_STATE_HOME", home / ".local" / "state"},
      {"CODEX_HOME", home / ".codex"},
      {"CLAUDE_CONFIG_DIR", home / ".claude"},
  };
  for (const auto& [name, path] : redirected) platform::set_env(name, path.string());
  // The simulator is on loopback: no proxy may stand in between.
  platform::set_env("no_proxy", "*");
  platform::set_env("NO_PROXY", "*");

  GatewayEndpoints endpoints = gateway_endpoints();
  if (options.gateway.empty()) {
    simulator_ = start_simulator(sandbox_);
    endpoints.primary = simulator_->primary_root();
    endpoints.legacy = simulator_->legacy_root();
    endpoints.alias = simulator_->alias_root();
    endpoints.deployment_id = simulator_->deployment_id();
    endpoints.mozilla_roots_pem = simulator_->ca_file();
    endpoints.system_ca_file = simulator_->ca_file();
  } else {
    endpoints.primary = options.gateway;
    endpoints.legacy = options.legacy_gateway.empty() ? options.gateway : options.legacy_gateway;
    endpoints.alias = options.gateway;
    endpoints.deployment_id = std::string(ZEPHRA_DEPLOYMENT_ID);
    endpoints.mozilla_roots_pem = fs::absolute(options.ca_file);
    endpoints.system_ca_file = fs::absolute(options.ca_file);
  }
  // Only the simulator's CA is trusted: nothing beyond loopback can answer.
  endpoints.system_ca_dir.reset();
  configure_gateway(endpoints);
  gateway_root_ = endpoints.primary;
}

DemoMode::~DemoMode() = default;

Json DemoMode::host_info() const {
  Json keys = Json::array();
  for (const auto& k : demo_keys()) keys.push_back(Json{{"key", k.key}, {"label", k.label}});
  return Json{{"demo", {{"sandbox", native_path_text(sandbox_)}, {"gateway", gateway_root_}, {"keys", keys}}}};
}

std::string DemoMode::notice() const {
  std::string text = "Modo demonstração: gateway simulado em " + gateway_root_ + "\n";
  text += "Pasta de teste (nada fora dela é alterado): " + native_path_text(sandbox_) + "\n";
  text += "Chaves de demonstração:";
  for (const auto& k : demo_keys()) text += " " + k.key + " (" + k.label + ")";
  return text + "\n";
}

}  // namespace zephra::app
