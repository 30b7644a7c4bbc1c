// zephra-gateway-sim: runs the gateway simulator until interrupted.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/stop_request.h"
#include "sim/gateway_simulator.h"

namespace {

// Kept by hand next to the option chain in main(), so adding an option means changing both.
constexpr std::string_view kUsage = R"(Usage: zephra-gateway-sim [options]

Serves a stand-in Zephra Ondara gateway over HTTPS on two loopback roots
(primary 127.0.0.1, legacy 127.0.0.2) with a CA made at start, and prints the
roots and the CA certificate file. Runs until interrupted (Ctrl+C).

Options:
  --primary-port N        port of the primary root (default: any free port)
  --legacy-port N         port of the legacy root (default: any free port)
  --deployment-id TEXT    deployment id in the marker (default: the program's)
  --delay-ms N            delay added to every request
  --handshake-delay-ms N  delay added to every TLS handshake
  --ca-out FILE           also copy the CA certificate (PEM) to FILE
  --record-file FILE      append every request to FILE as one JSON line
                          (method, path, credential kind, model, stream...;
                          never the key)
  --models-file FILE      answer the model list from FILE (JSON) for every
                          accepted key; the models it names are the ones offered
  --help                  show this text

Keys choose the behaviour: any well-formed key works; a key containing
"expired", "invalid", "quota", "iprestricted", "ratelimit", "noclaude",
"nomodels", "oddmeta", ... changes the answer (see src/sim/README.md).
)";

// Accepts a whole decimal number from 0 to 600000, which for the delays means ten minutes at most,
// and otherwise ends the process with exit code 2.
int to_int(std::string_view option, const char* value) {
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  // `*end` catches trailing text such as "12ms". The empty string needs its own test, since strtol
  // then stops at the terminator and leaves `*end` zero. A number too large for long is clamped by
  // strtol and fails the range test.
  if (!value[0] || *end || n < 0 || n > 600000) {
    std::cerr << "zephra-gateway-sim: invalid value for " << option << "\n";
    std::exit(2);
  }
  return static_cast<int>(n);
}

}  // namespace

// Exits with 0 after --help or a requested stop, 2 for bad options or an unusable model list, and
// 1 when starting the simulator or copying the CA file fails.
int main(int argc, char** argv) {
  zephra::sim::GatewaySimulator::Options options;
  std::filesystem::path ca_out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // The options handled below all take a value, so an argument in last place is an error whether
    // it is known or not; hence the double wording.
    if (i + 1 >= argc) {
      std::cerr << "zephra-gateway-sim: unknown option or missing value: " << arg << "\n" << kUsage;
      return 2;
    }
    // Moves past the value, so it is never read as an option itself: "--ca-out --help" names a
    // file called "--help".
    const char* value = argv[++i];
    if (arg == "--primary-port")
      options.primary_port = to_int(arg, value);
    else if (arg == "--legacy-port")
      options.legacy_port = to_int(arg, value);
    else if (arg == "--deployment-id")
      options.deployment_id = value;
    else if (arg == "--delay-ms")
      options.request_delay = std::chrono::milliseconds(to_int(arg, value));
    else if (arg == "--handshake-delay-ms")
      options.handshake_delay = std::chrono::milliseconds(to_int(arg, value));
    else if (arg == "--ca-out")
      ca_out = value;
    else if (arg == "--record-file")
      options.record_file = value;
    else if (arg == "--models-file") {
      // Binary mode keeps line endings untouched, because the simulator serves this text byte for
      // byte.
      std::ifstream in(value, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      // Empty text is refused here because the simulator takes an empty model_list to mean the
      // built-in list.
      if (!in || text.str().empty()) {
        std::cerr << "zephra-gateway-sim: cannot read " << value << "\n";
        return 2;
      }
      options.model_list = text.str();
    } else {
      std::cerr << "zephra-gateway-sim: unknown option: " << arg << "\n" << kUsage;
      return 2;
    }
  }

  // The stop request is prepared before any thread starts, then awaited.
  zephra::platform::prepare_stop_request();

  // The optional lets construction have a try block of its own while the object lives on after it,
  // so a rejected model list and a failed start get different messages and exit codes.
  std::optional<zephra::sim::GatewaySimulator> holder;
  try {
    holder.emplace(options);
  } catch (const std::exception& e) {
    std::cerr << "zephra-gateway-sim: the model list is not JSON: " << e.what() << "\n";
    return 2;
  }
  zephra::sim::GatewaySimulator& sim = *holder;
  try {
    sim.start();
    // Possible only after start(), which writes the file being copied.
    if (!ca_out.empty())
      std::filesystem::copy_file(sim.ca_file(), ca_out, std::filesystem::copy_options::overwrite_existing);
  } catch (const std::exception& e) {
    std::cerr << "zephra-gateway-sim: " << e.what() << "\n";
    return 1;
  }
  // Printed once both servers are running, when ports chosen by the system are known. The flush
  // matters because the process now blocks, and a parent reading a pipe would otherwise see
  // nothing.
  std::cout << "primary: " << sim.primary_root() << "\n"
            << "legacy: " << sim.legacy_root() << "\n"
            << "alias: " << sim.alias_root() << "\n"
            << "deployment: " << sim.deployment_id() << "\n"
            << "ca: " << (ca_out.empty() ? sim.ca_file() : ca_out).string() << "\n"
            << std::flush;
  zephra::platform::wait_for_stop_request();
  sim.stop();
  return 0;
}
