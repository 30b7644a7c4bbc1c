#pragma once
// Where the gateway is and how the program talks to it: the roots, the
// deployment it trusts, the certificates it trusts and the time-outs.
//
// Production uses default_gateway_endpoints(). Tests and the demo aim the
// program at the loopback simulator with configure_gateway(), once, at start,
// before other threads use the gateway.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace zephra {

struct GatewayEndpoints {
  std::string primary;        // ZEPHRA_PRIMARY_URL: scheme, host, optional port; no path, no final "/"
  std::string legacy;         // ZEPHRA_LEGACY_URL
  std::string alias;          // ZEPHRA_ALIAS_URL (recognised, never called)
  std::string deployment_id;  // ZEPHRA_DEPLOYMENT_ID

  // The Mozilla root-certificate set, added to the system store for key
  // validation: data folder / "certs" / "mozilla-roots.pem".
  std::filesystem::path mozilla_roots_pem;
  // When set, these replace the operating system's trust store (a PEM file,
  // a hashed certificate folder, or both). Unset: the system's own store.
  std::optional<std::filesystem::path> system_ca_file;
  std::optional<std::filesystem::path> system_ca_dir;

  // The time-outs bound connecting and each wait for data; the deadlines bound
  // a whole request, so a server that trickles bytes cannot hold the user.
  std::chrono::milliseconds marker_timeout{3000};     // deployment marker
  std::chrono::milliseconds marker_deadline{10000};   // deployment marker, whole request
  std::chrono::milliseconds request_timeout{15000};   // access check and model list
  std::chrono::milliseconds request_deadline{30000};  // access check and model list, each whole request
  std::chrono::milliseconds inference_wait{45000};    // inference: connecting, each wait for data
  std::chrono::milliseconds inference_total{60000};   // inference: whole request and stream
};

// The constants' roots, the PEM file beside the executable, the system store
// and the production time-outs.
GatewayEndpoints default_gateway_endpoints();

// Makes `endpoints` the process's gateway: replaces the known roots (and so
// the selected pair) through set_gateway_roots(), and drops the shared TLS
// context so the next request loads the new trust settings.
void configure_gateway(const GatewayEndpoints& endpoints);

// The endpoints in force (default_gateway_endpoints() until configured).
GatewayEndpoints gateway_endpoints();

}  // namespace zephra
