// How long a user waits for a key validation, against the loopback simulator
// with a fixed delay added to every TLS handshake and every request (a stand-in
// for the network's round trip). Two ways side by side, interleaved:
//   shared     - the program's validation: marker, access check and model list
//                share one TLS connection;
//   per-request - the same steps with a new connection (and handshake) per request.
// The floor is what no client can beat: one handshake plus three requests.
// Then validate -> connect (the page's validation followed by the connect's own
// validation of key and model): the new connections and the wall time of the
// pair with connections kept warm between the two, beside a new connection
// for each (the behaviour before connections were kept).
//
// Usage: zephra_gateway_bench [--delay-ms N] [--rounds N] [--system-roots]
//   --system-roots: trust the real system bundle plus the simulator's CA (the
//   production-sized store) instead of the simulator's CA alone.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway/http_session.h"
#include "gateway/validation_internal.h"
#include "gateway/warm_connections.h"
#include "sim/sim_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using zephra::sim::Root;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double time_ms(const std::function<void()>& action) {
  const auto start = Clock::now();
  action();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, const std::vector<double>& samples, double floor_ms) {
  double total = 0;
  for (double s : samples) total += s;
  const double med = median(samples);
  std::cout << std::left << std::setw(13) << name << std::right << std::fixed << std::setprecision(1)
            << std::setw(10) << 1000.0 * samples.size() / total << " validations/s" << std::setw(10) << med
            << " ms median" << std::setw(9) << std::setprecision(3) << med / floor_ms << " x floor\n";
}

}  // namespace

int main(int argc, char** argv) {
  int delay_ms = 20;
  int rounds = 40;
  bool system_roots = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--delay-ms" && i + 1 < argc)
      delay_ms = std::atoi(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (arg == "--system-roots")
      system_roots = true;
    else {
      std::cerr << "usage: zephra_gateway_bench [--delay-ms N] [--rounds N] [--system-roots]\n";
      return 2;
    }
  }

  zephra::sim::GatewaySimulator::Options options;
  options.handshake_delay = std::chrono::milliseconds(delay_ms);
  options.request_delay = std::chrono::milliseconds(delay_ms);
  zephra::sim::ScopedSimulatedGateway gateway(options);
  auto endpoints = gateway.endpoints();
  endpoints.request_timeout = std::chrono::seconds(15);
  endpoints.marker_timeout = std::chrono::seconds(3);
  std::filesystem::path bundle;
  if (system_roots) {
    // The production-sized trust: the system bundle, plus the simulator's CA.
    bundle = std::filesystem::temp_directory_path() /
             ("zephra-bench-roots-" + std::to_string(::getpid()) + ".pem");
    std::ofstream out(bundle, std::ios::binary);
    out << std::ifstream("/etc/ssl/certs/ca-certificates.crt", std::ios::binary).rdbuf()
        << gateway.sim().ca_pem();
    out.close();
    endpoints.mozilla_roots_pem = bundle;
    endpoints.system_ca_file = bundle;
  }
  gateway.configure(endpoints);

  const std::string key = "zp_test_benchmark";
  // The single-validation figures start cold each time, as a first validation does.
  std::optional<zephra::ScopedWarmIdleLimit> cold(std::in_place, std::chrono::milliseconds(0));
  auto shared = [&] { zephra::validate_zephra_key(key); };
  auto per_request = [&] {
    zephra::HttpSession session(zephra::Trust::system_and_mozilla);
    session.set_connection_reuse(false);
    zephra::validate_zephra_key_on(session, key);
  };

  // Warm-up: the first run loads the root set.
  shared();
  per_request();
  // The work itself (TLS, parsing, names) without any added delay.
  gateway.sim().set_handshake_delay(std::chrono::milliseconds(0));
  gateway.sim().set_request_delay(std::chrono::milliseconds(0));
  std::vector<double> undelayed_ms;
  for (int i = 0; i < rounds; ++i) undelayed_ms.push_back(time_ms(shared));
  gateway.sim().set_handshake_delay(std::chrono::milliseconds(delay_ms));
  gateway.sim().set_request_delay(std::chrono::milliseconds(delay_ms));
  gateway.sim().clear_records();

  std::vector<double> shared_ms, per_request_ms;
  for (int i = 0; i < rounds; ++i) {
    shared_ms.push_back(time_ms(shared));
    per_request_ms.push_back(time_ms(per_request));
  }
  const int connections = gateway.sim().tls_connections(Root::primary);

  // The floor: one handshake and three requests, each waiting its delay. On a
  // busy machine a sleep lasts longer than asked, so also measure four sleeps.
  const double floor_ms = delay_ms * 4.0;
  std::vector<double> sleeps;
  for (int i = 0; i < rounds; ++i)
    sleeps.push_back(time_ms([&] {
      for (int k = 0; k < 4; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }));
  const double measured_floor_ms = median(sleeps);
  std::cout << "gateway validation, " << rounds << " rounds each, " << delay_ms
            << " ms added to every handshake and request"
            << (system_roots ? ", system-sized trust store" : "")
            << "\nfloor (1 handshake + 3 requests): " << floor_ms << " ms nominal, " << std::fixed
            << std::setprecision(1) << measured_floor_ms << " ms as four sleeps last on this machine now\n";
  report("shared", shared_ms, floor_ms);
  report("per-request", per_request_ms, floor_ms);
  std::cout << std::setprecision(3)
            << "shared / measured floor (median): " << median(shared_ms) / measured_floor_ms << "\n"
            << std::setprecision(1) << "shared without added delay: " << median(undelayed_ms)
            << " ms median (TLS, parsing and names on this machine now)\n"
            << std::setprecision(3) << "shared / (measured floor + undelayed work): "
            << median(shared_ms) / (measured_floor_ms + median(undelayed_ms)) << "\n";
  std::cout << std::setprecision(3)
            << "per-request / shared (median): " << median(per_request_ms) / median(shared_ms) << "\n"
            << "TLS connections on the primary root: " << connections << " (expected " << rounds << " + "
            << 3 * rounds << ")\n";

  // validate -> connect, each pair starting without a kept connection.
  cold.reset();
  std::vector<double> warm_ms, cold_ms;
  int warm_connections = 0, cold_connections = 0;
  auto pair = [&](std::chrono::milliseconds limit, std::vector<double>& ms, int& connections) {
    zephra::ScopedWarmIdleLimit keep(limit);
    zephra::drop_warm_connections();
    const int before = gateway.sim().tls_connections(Root::primary);
    ms.push_back(time_ms([&] {
      zephra::validate_zephra_key(key);  // the page's validation
      zephra::validate_zephra_key(key);  // the connect's check of key and model
    }));
    connections += gateway.sim().tls_connections(Root::primary) - before;
  };
  for (int i = 0; i < rounds; ++i) {
    pair(zephra::WARM_IDLE_LIMIT, warm_ms, warm_connections);
    pair(std::chrono::milliseconds(0), cold_ms, cold_connections);
  }
  std::cout << std::setprecision(2) << "validate -> connect, " << rounds << " pairs each:\n"
            << "  kept warm:        " << std::setprecision(1) << median(warm_ms) << " ms median, "
            << std::setprecision(2) << static_cast<double>(warm_connections) / rounds
            << " new TLS connections per pair\n"
            << "  a new connection: " << std::setprecision(1) << median(cold_ms) << " ms median, "
            << std::setprecision(2) << static_cast<double>(cold_connections) / rounds
            << " new TLS connections per pair\n"
            << std::setprecision(3) << "  kept / new (median): " << median(warm_ms) / median(cold_ms) << "\n";
  if (!bundle.empty()) std::filesystem::remove(bundle);
  return 0;
}
