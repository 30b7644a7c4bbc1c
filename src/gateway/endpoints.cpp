/*
 * Keeps the process-wide gateway settings behind a reader-writer lock and hands out copies. Until
 * configure_gateway() stores a set, each read builds the defaults anew. Storing one also replaces
 * the known roots, then discards the TLS context and the warm connections made under the previous
 * settings.
 */
#include "gateway/endpoints.h"

#include <mutex>
#include <shared_mutex>

#include "core/constants.h"
#include "core/gateway_roots.h"
#include "gateway/tls_context.h"
#include "gateway/warm_connections.h"
#include "platform/program_dirs.h"

namespace zephra {
namespace {

struct Configured {
  std::shared_mutex mutex;
  std::optional<GatewayEndpoints> endpoints;
};

Configured& configured() {
  static Configured c;
  return c;
}

}  // namespace

GatewayEndpoints default_gateway_endpoints() {
  GatewayEndpoints e;
  e.primary = std::string(ZEPHRA_PRIMARY_URL);
  e.legacy = std::string(ZEPHRA_LEGACY_URL);
  e.alias = std::string(ZEPHRA_ALIAS_URL);
  e.deployment_id = std::string(ZEPHRA_DEPLOYMENT_ID);
  try {
    e.mozilla_roots_pem = platform::program_data_dir() / "certs" / "mozilla-roots.pem";
  } catch (const std::exception&) {
    // Left empty: creating the TLS context then fails like an unreadable file.
  }
  return e;
}

void configure_gateway(const GatewayEndpoints& endpoints) {
  {
    // Held only for the assignment: the calls below run unlocked, so code they reach may call
    // gateway_endpoints() without blocking on this non-recursive mutex.
    std::unique_lock lock(configured().mutex);
    configured().endpoints = endpoints;
  }
  set_gateway_roots({endpoints.primary, endpoints.legacy, endpoints.alias, endpoints.deployment_id});
  reset_tls_context();
  drop_warm_connections();  // verified under the old trust settings
}

GatewayEndpoints gateway_endpoints() {
  {
    std::shared_lock lock(configured().mutex);
    if (configured().endpoints) return *configured().endpoints;
  }
  return default_gateway_endpoints();
}

}  // namespace zephra
