#include "gateway/validation.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/gateway_roots.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

using sim::Root;

TEST(ValidateZephraKey, SmokeOnePrimaryConnection) {
  testing::TempUser user;
  sim::ScopedSimulatedGateway gateway;
  const ModelList models = validate_zephra_key("zp_test_smoke");
  ASSERT_FALSE(models.empty());
  EXPECT_EQ(models[0]["id"], "claude-sonnet-5[1m]");
  EXPECT_EQ(models[0]["name"], "Claude Sonnet 5");
  EXPECT_EQ(selected_root().base_url, gateway.sim().primary_root());
  EXPECT_EQ(gateway.sim().tls_connections(Root::primary), 1);
  EXPECT_EQ(gateway.sim().tls_connections(Root::legacy), 0);
  EXPECT_EQ(gateway.sim().requests().size(), 3u);
}

}  // namespace
}  // namespace zephra
