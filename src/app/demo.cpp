/*
 * Builds demo mode in one constructor: it copies the environment, checks the options, chooses the
 * sandbox, points the tools' folders into it and then configures the gateway endpoints. The option
 * checks come first, so a refused combination leaves no folder created and no variable changed.
 * The endpoints come either from the simulator started through start_demo_simulator or from the
 * gateway named in the options. host_info and notice later report the sandbox and the primary root
 * chosen here.
 */
#include "app/demo.h"

#include <stdlib.h>

#include <regex>
#include <system_error>

#include "app/demo_module.h"
#include "core/constants.h"
#include "core/text.h"
#include "gateway/endpoints.h"
#include "platform/env.h"
#include "platform/program_dirs.h"
#include "platform/temp_dir.h"

// POSIX leaves it to the program to declare environ.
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

// The whole string must match: https, a loopback host and an optional port of one to five digits.
// A trailing slash or path is refused, and so is a longer host name that merely begins with
// 127.0.0.1.
bool is_loopback_https_url(const std::string& url) {
  static const std::regex form(R"(^https://(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|localhost|\[::1\])(:\d{1,5})?$)");
  return std::regex_match(url, form);
}

namespace {

fs::path new_temporary_sandbox() { return platform::make_private_temp_dir("zephra-demo-"); }

// Copies the strings, so later set_env calls leave the saved entries as they were.
std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace

// The member initializer runs before the body, so the saved environment predates the redirection
// below.
DemoMode::DemoMode(const DemoOptions& options) : original_environment_(current_environment()) {
  if (!options.gateway.empty()) {
    if (!is_loopback_https_url(options.gateway) ||
        (!options.legacy_gateway.empty() && !is_loopback_https_url(options.legacy_gateway)))
      throw DemoSetupError(
          "No modo demonstração o gateway precisa ser https em um endereço local (127.0.0.1, localhost).");
    if (options.ca_file.empty() || !fs::is_regular_file(platform::path_from_utf8(options.ca_file)))
      throw DemoSetupError("Informe com --ca o certificado da autoridade do simulador (arquivo PEM).");
  } else if (!options.legacy_gateway.empty() || !options.ca_file.empty()) {
    // Without a gateway the simulator supplies both values, so these options would have no effect;
    // they are refused instead of ignored.
    throw DemoSetupError("--legacy-gateway e --ca só valem junto com --gateway.");
  }

  // The options are UTF-8 text: a path made from them directly would read
  // them in the ANSI code page on Windows.
  sandbox_ = options.sandbox.empty() ? new_temporary_sandbox()
                                     : fs::absolute(platform::path_from_utf8(options.sandbox));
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
  for (const auto& [name, path] : redirected) platform::set_env(name, platform::path_to_utf8(path));
  // The simulator is on loopback: no proxy may stand in between.
  platform::set_env("no_proxy", "*");
  // Programs differ in which spelling they read, so both are set.
  platform::set_env("NO_PROXY", "*");

  // Starts from the current endpoints, so a field not assigned below keeps its value.
  GatewayEndpoints endpoints = gateway_endpoints();
  if (options.gateway.empty()) {
    DemoGateway gateway;
    try {
      simulator_ = std::make_unique<DemoSimulatorHandle>(
          start_demo_simulator(platform::program_module_dir(), sandbox_, gateway));
    } catch (const std::runtime_error& e) {
      // Turns a failed start into the same exception type as a refused option, so a caller can
      // handle both in one place.
      throw DemoSetupError(e.what());
    }
    endpoints.primary = gateway.primary;
    endpoints.legacy = gateway.legacy;
    endpoints.alias = gateway.alias;
    endpoints.deployment_id = gateway.deployment_id;
    // The same CA file fills both root settings, whichever of them a connection consults.
    endpoints.mozilla_roots_pem = gateway.ca_file;
    endpoints.system_ca_file = gateway.ca_file;
  } else {
    endpoints.primary = options.gateway;
    endpoints.legacy = options.legacy_gateway.empty() ? options.gateway : options.legacy_gateway;
    endpoints.alias = options.gateway;
    endpoints.deployment_id = std::string(ZEPHRA_DEPLOYMENT_ID);
    endpoints.mozilla_roots_pem = fs::absolute(platform::path_from_utf8(options.ca_file));
    endpoints.system_ca_file = endpoints.mozilla_roots_pem;
  }
  // Only the simulator's CA is trusted: nothing beyond loopback can answer.
  endpoints.system_ca_dir.reset();
  configure_gateway(endpoints);
  gateway_root_ = endpoints.primary;
}

// Defined here because unique_ptr needs the complete DemoSimulatorHandle to destroy it, and the
// header only declares that class. Destroying the handle stops a simulator started in this
// process.
DemoMode::~DemoMode() = default;

Json DemoMode::host_info() const {
  Json keys = Json::array();
  for (const auto& k : demo_keys()) keys.push_back(Json{{"key", k.key}, {"label", k.label}});
  return Json{
      {"demo", {{"sandbox", native_path_text(sandbox_)}, {"gateway", gateway_root_}, {"keys", keys}}}};
}

std::string DemoMode::notice() const {
  std::string text = "Modo demonstração: gateway simulado em " + gateway_root_ + "\n";
  text += "Pasta de teste (nada fora dela é alterado): " + native_path_text(sandbox_) + "\n";
  text += "Chaves de demonstração:";
  for (const auto& k : demo_keys()) text += " " + k.key + " (" + k.label + ")";
  return text + "\n";
}

}  // namespace zephra::app
