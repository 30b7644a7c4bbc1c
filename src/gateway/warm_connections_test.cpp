// Connections kept warm between sessions, over real TLS to the loopback
// simulator, which counts the connections each root accepted.
#include "gateway/warm_connections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gateway/http_session.h"
#include "gateway/validation.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

using namespace std::chrono_literals;
using sim::Root;

class WarmConnectionsTest : public ::testing::Test {
 protected:
  testing::TempUser user_;
  sim::ScopedSimulatedGateway gateway_;
  sim::GatewaySimulator& sim_ = gateway_.sim();

  // One whole session to `url`: opened, read to the end, ended.
  void fetch(const std::string& url, Trust trust = Trust::system_and_mozilla) {
    HttpSession session(trust);
    HttpRequest request;
    request.url = url;
    session.open(request, 2s);
    while (!session.read(4096).empty()) {
    }
  }
  std::string marker(Root root) {
    return (root == Root::primary ? sim_.primary_root() : sim_.legacy_root()) + sim::MARKER_PATH;
  }
};

TEST_F(WarmConnectionsTest, ValidateThenConnectOpensOneConnectionInAll) {
  ScopedWarmIdleLimit limit(30s);
  // What the page does: a validation, then a connect validates key and model again.
  validate_zephra_key("zp_test_warm");
  validate_zephra_key("zp_test_warm");
  EXPECT_EQ(sim_.tls_connections(Root::primary), 1);
  EXPECT_EQ(sim_.requests().size(), 6u);
}

TEST_F(WarmConnectionsTest, KeptOnlyWhileIdleLessThanTheLimitAndOnlyWhenOn) {
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    std::chrono::milliseconds pause;
    int connections;  // for two sessions, one after the other
  };
  const Case cases[] = {
      {"within the limit", 2s, 0ms, 1},
      {"past the limit", 150ms, 400ms, 2},
      {"keeping off", 0ms, 0ms, 2},
  };
  for (const Case& c : cases) {
    ScopedWarmIdleLimit limit(c.limit);
    sim_.clear_records();
    fetch(marker(Root::primary));
    std::this_thread::sleep_for(c.pause);
    fetch(marker(Root::primary));
    EXPECT_EQ(sim_.tls_connections(Root::primary), c.connections) << c.name;
    drop_warm_connections();
  }
}

TEST_F(WarmConnectionsTest, NeverSharedAcrossRootsOrTrust) {
  ScopedWarmIdleLimit limit(30s);
  fetch(marker(Root::primary));
  fetch(marker(Root::legacy));  // another root: its own connection
  EXPECT_EQ(sim_.tls_connections(Root::legacy), 1);
  fetch(marker(Root::primary));  // the primary's is still kept
  EXPECT_EQ(sim_.tls_connections(Root::primary), 1);
  // A connection verified against the Mozilla set never serves a request that
  // must trust the system store alone.
  fetch(marker(Root::primary), Trust::system_only);
  EXPECT_EQ(sim_.tls_connections(Root::primary), 2);
  // New trust settings: nothing kept from before serves them.
  gateway_.configure(gateway_.endpoints());
  fetch(marker(Root::primary));
  EXPECT_EQ(sim_.tls_connections(Root::primary), 3);
}

TEST_F(WarmConnectionsTest, AnAnswerLeftUnreadIsNotKept) {
  ScopedWarmIdleLimit limit(30s);
  sim::Fault drip;
  drip.after = sim::Fault::After::drip;
  drip.drip_bytes = 1;
  drip.drip_interval = 50ms;
  drip.times = 1;
  sim_.set_fault(Root::primary, sim::MARKER_PATH, drip);
  {
    HttpSession session(Trust::system_and_mozilla);
    HttpRequest request;
    request.url = marker(Root::primary);
    session.open(request, 2s);
    EXPECT_EQ(session.read(1).size(), 1u);  // the rest is still on its way
  }
  fetch(marker(Root::primary));
  EXPECT_EQ(sim_.tls_connections(Root::primary), 2);
}

TEST_F(WarmConnectionsTest, ConcurrentSessionsNeverShareAConnection) {
  ScopedWarmIdleLimit limit(30s);
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round)
        if (validate_zephra_key("zp_test_parallel").size() == 8) ++succeeded;
    });
  for (auto& t : threads) t.join();
  // A handle in use by one thread is never handed to another: every
  // validation gets its whole answer.
  EXPECT_EQ(succeeded, 30);
}

TEST(WarmOrigin, SchemeHostAndPortOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.zephraondara.com.br/v1/models", "https://api.zephraondara.com.br:443"},
      {"https://127.0.0.1:8443/.well-known/x.json", "https://127.0.0.1:8443"},
      {"https://user@host.example:9/a?b#c", "https://host.example:9"},
      {"not a url", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(warm_origin(url), origin) << url;
}

}  // namespace
}  // namespace zephra
