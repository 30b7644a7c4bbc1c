// Verified HTTPS over real TLS to the loopback simulator: trust, host names,
// name resolution, redirects, caps and time-outs.
#include "gateway/http_session.h"

#include <gtest/gtest.h>

#include "gateway/endpoints.h"
#include "gateway/tls_context.h"
#include "sim/sim_fixture.h"
#include "sim/test_support.h"
#include "testing/system_objects.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::Root;

// Each test gets its own temporary user and simulator. sim_ refers into gateway_, so it has to be
// declared after it.
class HttpSessionTest : public ::testing::Test {
 protected:
  testing::TempUser user_;
  sim::ScopedSimulatedGateway gateway_;
  sim::GatewaySimulator& sim_ = gateway_.sim();

  HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    return request;
  }
  // The reason `request` fails with on a fresh session of `trust`.
  ConnectionFailure::Reason failure_of(const HttpRequest& request, Trust trust = Trust::system_and_mozilla) {
    // A new session for each call keeps a connection opened by an earlier request of the test's
    // own session from hiding a trust or name failure.
    HttpSession session(trust);
    try {
      session.open(request, 2s);
    } catch (const ConnectionFailure& failure) {
      return failure.reason();
    }
    // Recorded as a failure on its own, so the returned `other` cannot satisfy a test that expects
    // exactly that reason.
    ADD_FAILURE() << "the request succeeded: " << request.url;
    return ConnectionFailure::Reason::other;
  }
};

TEST_F(HttpSessionTest, TrustsTheMozillaSetOrTheSystemStoreAndNothingElse) {
  const auto unrelated = sim::write_unrelated_ca(user_.root());
  struct Case {
    const char* name;
    std::filesystem::path mozilla;
    std::filesystem::path system;
    Trust trust;
    bool accepted;
  };
  // The root that signs the simulator's certificate is placed in one store, the other or neither,
  // while an unrelated CA fills the rest. Both stores are therefore always readable, and a refusal
  // comes from trust, not from a missing file.
  const Case cases[] = {
      {"root only in the Mozilla set", sim_.ca_file(), unrelated, Trust::system_and_mozilla, true},
      {"root only in the system store", unrelated, sim_.ca_file(), Trust::system_and_mozilla, true},
      {"root in neither", unrelated, unrelated, Trust::system_and_mozilla, false},
      {"system store alone ignores the Mozilla set", sim_.ca_file(), unrelated, Trust::system_only, false},
      {"system store alone", unrelated, sim_.ca_file(), Trust::system_only, true},
  };
  for (const auto& c : cases) {
    auto endpoints = gateway_.endpoints();
    endpoints.mozilla_roots_pem = c.mozilla;
    endpoints.system_ca_file = c.system;
    // Configuring again for each case drops the TLS context and the warm connections, so no case
    // passes on trust established by the one before.
    gateway_.configure(endpoints);
    // The counts below are per case.
    sim_.clear_records();
    HttpSession session(c.trust);
    if (c.accepted) {
      session.open(get(sim_.primary_root() + sim::MARKER_PATH), 2s);
      EXPECT_EQ(session.status(), 200) << c.name;
      EXPECT_EQ(sim_.requests().size(), 1u) << c.name;
    } else {
      EXPECT_EQ(failure_of(get(sim_.primary_root() + sim::MARKER_PATH), c.trust),
                ConnectionFailure::Reason::certificate)
          << c.name;
      EXPECT_TRUE(sim_.requests().empty()) << c.name << ": a request got through an untrusted connection";
      // A handshake was started but none was completed, which shows the refusal came before any
      // request could be sent.
      EXPECT_EQ(sim_.tls_connections(Root::primary), 0) << c.name;
      EXPECT_GE(sim_.tls_handshakes_started(Root::primary), 1) << c.name;
    }
  }
}

TEST_F(HttpSessionTest, RefusesAHostNameTheCertificateDoesNotCarry) {
  // localhost reaches the primary server, whose certificate names only its IP addresses.
  EXPECT_EQ(failure_of(get(sim_.alias_root() + sim::MARKER_PATH)), ConnectionFailure::Reason::certificate);
  EXPECT_TRUE(sim_.requests().empty());
}

TEST_F(HttpSessionTest, ReservedInvalidNamesFailAsNameResolutionAtOnce) {
  // Covers a plain name, mixed case with a final dot, port and path, and the bare reserved domain
  // itself.
  for (const char* url : {"https://gateway.zephra.invalid", "https://GATEWAY.Zephra.INVALID.:8443/v1/models",
                          "https://invalid/"}) {
    EXPECT_EQ(failure_of(get(url)), ConnectionFailure::Reason::name_resolution) << url;
  }
}

TEST_F(HttpSessionTest, ARefusedConnectionIsANetworkFailure) {
  // A port that was free a moment ago: nothing listens there.
  const int port = testing::unused_loopback_port();
  EXPECT_EQ(failure_of(get("https://127.0.0.1:" + std::to_string(port) + "/")),
            ConnectionFailure::Reason::other);
}

TEST_F(HttpSessionTest, NeverFollowsARedirectAndNeverCarriesTheCredentialOn) {
  sim_.redirect_to_other_root(Root::primary, sim::ACCESS_PATH, 302);
  HttpSession session(Trust::system_and_mozilla);
  HttpRequest request = get(sim_.primary_root() + sim::ACCESS_PATH);
  // Placed first because headers are sent in the order of the list.
  request.headers.insert(request.headers.begin(), {"Authorization", "Bearer zp_test_redirected"});
  try {
    _open_verified(session, request, 2s);
    FAIL() << "a 302 passed as success";
  } catch (const HttpStatusError& e) {
    EXPECT_EQ(e.status(), 302);
  }
  // The headers stay available after the throw, since the session still holds the answer.
  EXPECT_EQ(session.header("location"), sim_.legacy_root() + sim::ACCESS_PATH);
  ASSERT_EQ(sim_.requests().size(), 1u);
  EXPECT_TRUE(sim_.requests()[0].authorization);
  // Neither a request nor a TLS connection reached the redirect's target, so the Authorization
  // header cannot have gone there.
  EXPECT_TRUE(sim_.requests(Root::legacy).empty());
  EXPECT_EQ(sim_.tls_connections(Root::legacy), 0);
}

TEST_F(HttpSessionTest, StatusErrorsKeepTheirBodyReadable) {
  sim_.set_fault(Root::primary, "/teapot", Fault{.status = 418, .body = "short and stout"});
  HttpSession session(Trust::system_and_mozilla);
  try {
    _open_verified(session, get(sim_.primary_root() + "/teapot"), 2s);
    FAIL();
  } catch (const HttpStatusError& e) {
    EXPECT_EQ(e.status(), 418);
    EXPECT_EQ(e.read_body(5), "short");
    // read_body() consumes what it returns: the first call took 5 bytes, and this one gets the
    // remainder although its cap is larger.
    EXPECT_EQ(e.read_body(100), " and stout");
    // Opening another request advances the session's transfer number, which no longer matches the
    // one stored in the error.
    session.open(get(sim_.primary_root() + sim::MARKER_PATH), 2s);
    EXPECT_THROW(e.read_body(10), std::logic_error);  // the session moved on
  }
}

TEST_F(HttpSessionTest, ACapCutsTheReadWithoutWaitingForTheRest) {
  // 5000 bytes, then silence: reading 4096 needs nothing beyond them.
  sim_.set_fault(Root::primary, "/big", Fault{.body = std::string(5000, 'x'), .after = Fault::After::hang});
  HttpSession session(Trust::system_and_mozilla);
  session.open(get(sim_.primary_root() + "/big"), 300ms);
  EXPECT_EQ(session.read(4096), std::string(4096, 'x'));
  session.close();
  // Reading past them waits for data that never comes: a time-out.
  session.open(get(sim_.primary_root() + "/big"), 300ms);
  try {
    // All 5000 bytes arrive, but 8192 were asked for, so read() keeps waiting until 300 ms pass in
    // silence and throws instead of returning the part it has.
    session.read(8192);
    FAIL() << "the silent answer did not time out";
  } catch (const ConnectionFailure& failure) {
    EXPECT_EQ(failure.reason(), ConnectionFailure::Reason::timeout);
  }
}

TEST_F(HttpSessionTest, TimeOutsBoundTheWaitForHeadersAndEachWaitForData) {
  sim_.set_fault(Root::primary, "/slow", Fault{.delay = 1500ms});
  HttpSession session(Trust::system_and_mozilla);
  try {
    // The answer is held back for 1500 ms, far beyond the 200 ms allowed for silence before the
    // headers.
    session.open(get(sim_.primary_root() + "/slow"), 200ms);
    FAIL();
  } catch (const ConnectionFailure& failure) {
    EXPECT_EQ(failure.reason(), ConnectionFailure::Reason::timeout);
  }
  // A stream that keeps sending never times out between its lines.
  sim_.set_fault(Root::primary, "/drip", Fault{.body = "first\n", .after = Fault::After::endless});
  session.open(get(sim_.primary_root() + "/drip"), 200ms);
  EXPECT_EQ(session.read_line(100), "first\n");
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(session.read_line(100).has_value());
}

TEST_F(HttpSessionTest, ADeadlineEndsAnAnswerThatKeepsTrickling) {
  // One byte every 50 ms: no wait comes near the 300 ms time-out.
  sim_.set_fault(Root::primary, "/trickle",
                 Fault{.body = std::string(2000, 't'), .after = Fault::After::drip, .drip_bytes = 1, .drip_interval = 50ms});
  HttpSession session(Trust::system_and_mozilla);
  // At one byte per 50 ms, about 6 bytes fit in the 300 ms time-out and about 30 in the 1500 ms
  // deadline. The whole body would need 100 seconds.
  session.open(get(sim_.primary_root() + "/trickle"), 300ms, 1500ms);
  std::size_t received = 0;
  try {
    while (!session.read(1).empty()) ++received;
    FAIL() << "the whole trickle was read";
  } catch (const ConnectionFailure& failure) {
    EXPECT_EQ(failure.reason(), ConnectionFailure::Reason::timeout);
  }
  // More than one time-out's worth of bytes came: the deadline ended it, not inactivity.
  EXPECT_GT(received, 8u);
  EXPECT_LT(received, 2000u);

  // A short answer that trickles but ends within the deadline is read whole.
  sim_.set_fault(Root::primary, "/short",
                 Fault{.body = "abcdef", .after = Fault::After::drip, .drip_bytes = 1, .drip_interval = 50ms});
  session.open(get(sim_.primary_root() + "/short"), 300ms, 1500ms);
  // Six bytes at 50 ms intervals take about 300 ms in total, well inside the deadline, and read()
  // gathers them into one result.
  EXPECT_EQ(session.read(100), "abcdef");
}

TEST(HttpSessionDefaults, EveryRequestHasADeadline) {
  EXPECT_EQ(HttpSession::DEFAULT_DEADLINE, std::chrono::seconds(60));
}

TEST_F(HttpSessionTest, ACutConnectionIsANetworkFailure) {
  sim_.set_fault(Root::primary, "/cut",
                 Fault{.body = std::string(1000, 'y'), .after = Fault::After::cut, .cut_after = 100});
  HttpSession session(Trust::system_and_mozilla);
  session.open(get(sim_.primary_root() + "/cut"), 2s);
  try {
    // Only 100 of the 1000 bytes are sent before the cut, so the read must throw and not pass off
    // the part as the whole body.
    session.read(1000);
    FAIL();
  } catch (const ConnectionFailure& failure) {
    EXPECT_EQ(failure.reason(), ConnectionFailure::Reason::other);
  }
}

TEST_F(HttpSessionTest, ReadLineKeepsLineEndsAndCutsLongLines) {
  sim_.set_fault(Root::primary, "/lines", Fault{.body = "a\nbb\r\n\nlonger line\nlast"});
  HttpSession session(Trust::system_and_mozilla);
  session.open(get(sim_.primary_root() + "/lines"), 2s);
  EXPECT_EQ(session.read_line(100), "a\n");
  EXPECT_EQ(session.read_line(100), "bb\r\n");
  EXPECT_EQ(session.read_line(100), "\n");
  // The limit of 6 falls before the newline, so the line is returned in two pieces, and the next
  // call continues at the space.
  EXPECT_EQ(session.read_line(6), "longer");
  EXPECT_EQ(session.read_line(100), " line\n");
  // The body ends without a newline, so what remains is returned as it is; only the call after
  // that reports the end.
  EXPECT_EQ(session.read_line(100), "last");
  EXPECT_EQ(session.read_line(100), std::nullopt);
}

TEST_F(HttpSessionTest, ConsecutiveRequestsToOneRootShareOneConnection) {
  HttpSession session(Trust::system_and_mozilla);
  for (int i = 0; i < 5; ++i) {
    session.open(get(sim_.primary_root() + sim::MARKER_PATH), 2s);
    // Reading to the end matters here: an answer dropped halfway would cost the connection, and
    // the next request would need a new one.
    EXPECT_FALSE(session.read(4096).empty());
  }
  // A second root needs its own connection and leaves the count of the first unchanged.
  session.open(get(sim_.legacy_root() + sim::MARKER_PATH), 2s);
  session.read(4096);
  EXPECT_EQ(sim_.tls_connections(Root::primary), 1);
  EXPECT_EQ(sim_.tls_connections(Root::legacy), 1);
  // The baseline of the benchmarks: a connection per request.
  HttpSession fresh(Trust::system_and_mozilla);
  // Set before the first open(), since that is when a warm connection could be taken.
  fresh.set_connection_reuse(false);
  for (int i = 0; i < 3; ++i) {
    fresh.open(get(sim_.primary_root() + sim::MARKER_PATH), 2s);
    fresh.read(4096);
  }
  // One connection shared by the first five requests plus one for each of the three made without
  // reuse.
  EXPECT_EQ(sim_.tls_connections(Root::primary), 4);
}

TEST_F(HttpSessionTest, AnUnusableRootSetFailsAsANetworkFailureAndIsRetriedNextTime) {
  const auto pem = user_.root() / "certs" / "mozilla-roots.pem";
  auto endpoints = gateway_.endpoints();
  endpoints.mozilla_roots_pem = pem;
  gateway_.configure(endpoints);
  // The shared context cannot be built from these files, so open() fails before it contacts the
  // simulator. The reason is `other`, not `certificate`, because no server certificate was ever
  // judged.
  EXPECT_EQ(failure_of(get(sim_.primary_root() + sim::MARKER_PATH)),
            ConnectionFailure::Reason::other);  // missing
  testing::write_bytes(pem, "");
  EXPECT_EQ(failure_of(get(sim_.primary_root() + sim::MARKER_PATH)),
            ConnectionFailure::Reason::other);  // empty
  testing::write_bytes(pem, "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
  EXPECT_EQ(failure_of(get(sim_.primary_root() + sim::MARKER_PATH)),
            ConnectionFailure::Reason::other);  // damaged
  EXPECT_TRUE(sim_.requests().empty());
  // Only the file changes and the gateway is not configured again, so success here shows that a
  // failed context is not remembered.
  testing::write_bytes(pem, sim_.ca_pem());
  HttpSession session(Trust::system_and_mozilla);
  session.open(get(sim_.primary_root() + sim::MARKER_PATH), 2s);
  EXPECT_EQ(session.status(), 200);
  // The set now holds just the simulator's CA.
  EXPECT_EQ(_tls_context()->size(), 1u);
  EXPECT_EQ(_tls_context(), _tls_context());  // created once, then shared
}

TEST(ConnectionCode, MapsFailureReasonsToTheUserCodes) {
  struct Case {
    CURLcode code;
    const char* expected;
  };
  // The certificate code is kept for a peer that fails verification. Other TLS trouble, such as a
  // failed handshake or an unreadable CA file, counts as a network failure.
  const Case cases[] = {
      {CURLE_PEER_FAILED_VERIFICATION, "CERTIFICADO"},
      {CURLE_COULDNT_RESOLVE_HOST, "DNS"},
      {CURLE_COULDNT_RESOLVE_PROXY, "DNS"},
      {CURLE_OPERATION_TIMEDOUT, "TEMPO"},
      {CURLE_COULDNT_CONNECT, "REDE"},
      {CURLE_SSL_CONNECT_ERROR, "REDE"},
      {CURLE_RECV_ERROR, "REDE"},
      {CURLE_PARTIAL_FILE, "REDE"},
      {CURLE_SSL_CACERT_BADFILE, "REDE"},
      {CURLE_GOT_NOTHING, "REDE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_connection_code(ConnectionFailure(failure_reason(c.code), "x")), c.expected) << c.code;
  // A std::system_error is no ConnectionFailure, so it takes the std::exception overload and its
  // fallback code.
  EXPECT_EQ(_connection_code(std::system_error(std::make_error_code(std::errc::permission_denied))), "REDE");
}

}  // namespace
}  // namespace zephra
