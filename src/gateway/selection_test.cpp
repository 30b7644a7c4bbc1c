// Gateway selection by the deployment marker, over real TLS.
#include "gateway/selection.h"

#include <gtest/gtest.h>

#include "core/gateway_roots.h"
#include "gateway/endpoints.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::MarkerKind;
using sim::Root;

class SelectGatewayTest : public ::testing::Test {
 protected:
  // Declared before gateway_, so it is set up first and torn down last; sim_ is a reference into
  // gateway_ and must stay below it.
  testing::TempUser user_;
  sim::ScopedSimulatedGateway gateway_;
  sim::GatewaySimulator& sim_ = gateway_.sim();

  // Runs a fresh selection and checks that the returned root and the stored process-wide pair
  // agree; context names the case in a failure message.
  void expect_selected(const std::string& root, const std::string& context) {
    EXPECT_EQ(select_gateway(), root) << context;
    const SelectedRoot pair = selected_root();
    EXPECT_EQ(pair.base_url, root) << context;
    EXPECT_EQ(pair.api_v1, pair.base_url + "/v1") << context;
  }
};

TEST_F(SelectGatewayTest, OnlyAnExactMarkerSelectsThePrimaryRoot) {
  struct Case {
    const char* name;
    Fault fault;
    bool primary;
  };
  auto marker = [&](MarkerKind kind) { return Fault{.body = sim_.marker_body(kind)}; };
  std::string exactly_4096 = sim_.marker_body(MarkerKind::valid);
  // The padding goes in front of the last character, where JSON allows white space, so the marker
  // still parses. A body of 100 bytes gets 3996 spaces at index 99 and ends up 4096 long. The body
  // must be shorter than 4096 bytes, since the subtraction is unsigned.
  exactly_4096.insert(exactly_4096.size() - 1, std::string(4096 - exactly_4096.size(), ' '));
  // Points at the marker path of the other root, so a followed redirect would show in the request
  // count checked at the end.
  std::string redirect_location = sim_.legacy_root() + sim::MARKER_PATH;
  const Case cases[] = {
      {"valid marker", marker(MarkerKind::valid), true},
      {"valid marker of exactly 4096 bytes", Fault{.body = exactly_4096}, true},
      {"api_base with a trailing slash", marker(MarkerKind::api_base_slash), false},
      {"one deployment character changed", marker(MarkerKind::deployment_typo), false},
      {"no api_base", marker(MarkerKind::missing_api_base), false},
      {"byte-order mark", marker(MarkerKind::with_bom), false},
      {"longer than 4096 bytes", marker(MarkerKind::oversized), false},
      {"not an object", marker(MarkerKind::not_object), false},
      {"malformed JSON", Fault{.body = "{\"deployment\": "}, false},
      {"not UTF-8", Fault{.body = "{\"deployment\": \"\xFF\"}"}, false},
      {"server error", Fault{.status = 500}, false},
      {"redirect", Fault{.status = 302, .body = "", .headers = {{"Location", redirect_location}}}, false},
      {"not found", Fault{.status = 404}, false},
      {"a marker status 204 without body", Fault{.status = 204, .body = ""}, false},
  };
  for (const auto& c : cases) {
    // The simulator is shared by all cases, so each one sets its own fault before selecting.
    sim_.set_fault(Root::primary, sim::MARKER_PATH, c.fault);
    expect_selected(c.primary ? sim_.primary_root() : sim_.legacy_root(), c.name);
  }
  // The redirect was not followed: the legacy root never saw a marker request.
  EXPECT_EQ(sim_.request_count(Root::legacy, sim::MARKER_PATH), 0u);
}

TEST_F(SelectGatewayTest, AMarkerSlowerThanItsTimeOutSelectsTheLegacyRoot) {
  auto endpoints = gateway_.endpoints();
  endpoints.marker_timeout = 200ms;
  gateway_.configure(endpoints);
  // The 800 ms delay is well past the 200 ms time-out, and times = 1 limits it to the first
  // request, leaving the second one prompt.
  sim_.set_fault(Root::primary, sim::MARKER_PATH, Fault{.delay = 800ms, .times = 1});
  expect_selected(sim_.legacy_root(), "slow marker");
  // Read again on every call: the next, prompt answer selects the primary root.
  expect_selected(sim_.primary_root(), "prompt marker");
  // Two requests show that the second selection did not reuse the first result.
  EXPECT_EQ(sim_.request_count(Root::primary, sim::MARKER_PATH), 2u);
}

TEST_F(SelectGatewayTest, TheMarkerCarriesNoCredential) {
  select_gateway();
  const auto requests = sim_.requests();
  // ASSERT stops the test here, because the lines below index the first element.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, sim::MARKER_PATH);
  EXPECT_FALSE(requests[0].authorization);
  EXPECT_EQ(requests[0].accept, "application/json");
}

TEST_F(SelectGatewayTest, UnreachableOrUntrustedPrimarySelectsTheLegacyRoot) {
  auto endpoints = gateway_.endpoints();
  endpoints.mozilla_roots_pem = user_.root() / "missing.pem";  // the TLS context cannot be made
  gateway_.configure(endpoints);
  expect_selected(sim_.legacy_root(), "no TLS context");
  endpoints = gateway_.endpoints();
  // The .invalid top-level domain is reserved and never resolves, so no real host can answer.
  endpoints.primary = "https://primary.zephra.invalid";
  gateway_.configure(endpoints);
  expect_selected(sim_.legacy_root(), "name does not resolve");
  endpoints.primary = sim_.alias_root();  // certificate does not name it
  gateway_.configure(endpoints);
  expect_selected(sim_.legacy_root(), "host name mismatch");
  // The three failures come before any HTTP request is sent, so the simulator has recorded
  // nothing.
  EXPECT_TRUE(sim_.requests().empty());
}

}  // namespace
}  // namespace zephra
