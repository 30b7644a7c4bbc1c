#pragma once
// Demo mode: the whole product against a gateway simulator on loopback, with
// every tool folder redirected into a sandbox folder, so anyone can try it
// offline without touching their real configuration.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"


namespace zephra::app {

class DemoSimulatorHandle;

struct DemoOptions {
  std::string sandbox;         // empty: a new temporary folder
  std::string gateway;         // empty: a simulator inside this process
  std::string legacy_gateway;  // with `gateway`; empty: the same root
  std::string ca_file;         // with `gateway`: the simulator's CA certificate
};

// A demo option that cannot be honoured (a non-loopback gateway, a missing CA).
class DemoSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DemoKey {
  std::string key;
  std::string label;
};

// Keys the simulator answers in a telling way (see src/sim/README.md).
const std::vector<DemoKey>& demo_keys();

class DemoMode {
 public:
  // Redirects HOME, USERPROFILE, LOCALAPPDATA, the XDG folders, CODEX_HOME and
  // CLAUDE_CONFIG_DIR into the sandbox, starts (or attaches to) the simulator
  // and aims the gateway layer at it. Call before anything reads those.
  explicit DemoMode(const DemoOptions& options);
  ~DemoMode();
  DemoMode(const DemoMode&) = delete;
  DemoMode& operator=(const DemoMode&) = delete;

  const std::filesystem::path& sandbox() const { return sandbox_; }
  const std::string& gateway_root() const { return gateway_root_; }
  // The environment as it was before the redirection (for the browser).
  const std::vector<std::string>& original_environment() const { return original_environment_; }
  // What the page shows in its banner: {"demo": {"sandbox", "gateway", "keys"}}.
  Json host_info() const;
  // A short Portuguese notice for the terminal.
  std::string notice() const;

 private:
  std::filesystem::path sandbox_;
  std::string gateway_root_;
  std::vector<std::string> original_environment_;
  std::unique_ptr<DemoSimulatorHandle> simulator_;  // the simulator in this process (from its module)
};

// True for an https URL whose host is a loopback address (127.0.0.0/8,
// localhost, [::1]).
bool is_loopback_https_url(const std::string& url);

}  // namespace zephra::app
