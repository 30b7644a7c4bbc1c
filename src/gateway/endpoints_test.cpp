/*
 * Checks the production endpoint values, the presence of the root-certificate file in the build
 * output, and the switch to the simulator and back. The second test relies on the fixture's
 * lifetime: its constructor configures the process and its destructor restores it.
 */
#include "gateway/endpoints.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/gateway_roots.h"
#include "core/vocabulary.h"
#include "gateway/tls_context.h"
#include "platform/self_path.h"
#include "sim/sim_fixture.h"

namespace zephra {
namespace {

using namespace std::chrono_literals;

TEST(GatewayEndpoints, ProductionDefaults) {
  const GatewayEndpoints e = default_gateway_endpoints();
  EXPECT_EQ(e.primary, ZEPHRA_PRIMARY_URL);
  EXPECT_EQ(e.legacy, ZEPHRA_LEGACY_URL);
  EXPECT_EQ(e.alias, ZEPHRA_ALIAS_URL);
  EXPECT_EQ(e.deployment_id, ZEPHRA_DEPLOYMENT_ID);
  EXPECT_EQ(e.marker_timeout, 3s);
  EXPECT_EQ(e.marker_deadline, 10s);
  EXPECT_EQ(e.request_timeout, 15s);
  EXPECT_EQ(e.request_deadline, 30s);
  EXPECT_EQ(e.inference_wait, 45s);
  EXPECT_EQ(e.inference_total, 60s);
  EXPECT_FALSE(e.system_ca_file.has_value());
  EXPECT_FALSE(e.system_ca_dir.has_value());
  // The root set lies in the program's data folder, where the build copied it.
  EXPECT_EQ(e.mozilla_roots_pem, platform::executable_dir() / "certs" / "mozilla-roots.pem");
  // Fatal when it fails, because the next line loads this very file.
  ASSERT_TRUE(std::filesystem::is_regular_file(e.mozilla_roots_pem));
  EXPECT_GT(TlsContext(e).size(), 100u);
}

TEST(GatewayEndpoints, ConfiguringAimsTheProcessAtTheSimulatorAndBack) {
  {
    sim::ScopedSimulatedGateway gateway;
    EXPECT_EQ(gateway_endpoints().primary, gateway.sim().primary_root());
    EXPECT_EQ(selected_root().base_url, gateway.sim().primary_root());
    for (const auto& root :
         {gateway.sim().primary_root(), gateway.sim().legacy_root(), gateway.sim().alias_root()}) {
      // The alias root is included: it is never called, yet its URLs must be recognised.
      EXPECT_TRUE(is_zephra_url(Json(root + "/v1/"))) << root;
    }
    // Configuring replaces the known roots instead of adding to them, so the production root is
    // foreign for now.
    EXPECT_FALSE(is_zephra_url(Json(std::string(ZEPHRA_PRIMARY_URL))));
  }
  EXPECT_EQ(gateway_endpoints().primary, ZEPHRA_PRIMARY_URL);
  EXPECT_EQ(gateway_endpoints().request_timeout, 15s);
  EXPECT_TRUE(is_zephra_url(Json(std::string(ZEPHRA_PRIMARY_URL))));
}

}  // namespace
}  // namespace zephra
