// Key validation against the simulator over real TLS: the walk over the roots,
// refusals, failure codes, and the single connection per root.
#include "gateway/validation.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/errors.h"
#include "core/gateway_roots.h"
#include "gateway/endpoints.h"
#include "gateway/validation_internal.h"
#include "gateway/warm_connections.h"
#include "sim/sim_fixture.h"
#include "sim/test_support.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::Root;

const std::string kConnect =
    "Não foi possível conectar à Zephra. Confira sua rede e tente novamente. Código: ";

// One fault to plant before a case runs: the given path on the given root. A path of "*" stands
// for every path.
struct Step {
  Root root;
  std::string path;
  Fault fault;
};

// One walk and its expected end. The cases fill the fields by position, so their order here
// matters. With a winner set, invalid_key and text are not looked at.
struct WalkCase {
  std::string name;
  std::vector<Step> faults;
  std::string key = "zp_test_walkKey-123";
  std::optional<Root> winner;  // success on this root, else a failure
  bool invalid_key = false;    // the failure is an InvalidKeyError (else NetworkError)
  std::string text;
  bool legacy_asked = true;  // a credentialed request reached the legacy root
};

class ValidationTest : public ::testing::Test {
 protected:
  testing::TempUser user_;
  sim::ScopedSimulatedGateway gateway_;
  // A reference into gateway_, which must be declared first because members are initialised in
  // declaration order.
  sim::GatewaySimulator& sim_ = gateway_.sim();

  void SetUp() override {
    auto endpoints = gateway_.endpoints();
    // Shorter than the 1200 ms of slow(), so a slow root counts as a time-out instead of a late
    // answer.
    endpoints.marker_timeout = 400ms;
    endpoints.request_timeout = 400ms;
    gateway_.configure(endpoints);
  }

  // Plants the faults, validates once and checks three things: the outcome, the root left
  // selected, and whether the key reached the legacy root. The exception type is part of the
  // outcome, since a refused key and a failed gateway must not be confused.
  void run(const WalkCase& c) {
    SCOPED_TRACE(c.name);
    sim_.clear_faults();
    // The legacy check below reads the request records, so those of an earlier case must be gone.
    sim_.clear_records();
    for (const auto& step : c.faults) sim_.set_fault(step.root, step.path, step.fault);
    if (c.winner) {
      const ModelList models = validate_zephra_key(c.key);
      EXPECT_FALSE(models.empty());
      // Success alone is not enough: the selected root must be the one whose answers were
      // accepted, not merely the first one tried.
      EXPECT_EQ(selected_root().base_url, sim_.root(*c.winner));
    } else if (c.invalid_key) {
      sim::expect_failure<InvalidKeyError>([&] { validate_zephra_key(c.key); }, c.text, c.key, c.name);
    } else {
      sim::expect_failure<NetworkError>([&] { validate_zephra_key(c.key); }, c.text, c.key, c.name);
    }
    // Checked after failures too: the two addresses of the selected root must stay in step however
    // the walk ended.
    EXPECT_EQ(selected_root().api_v1, selected_root().base_url + "/v1");
    bool legacy_asked = false;
    // Only requests with an Authorization header count, so one sent without a credential would not
    // turn this true.
    for (const auto& r : sim_.requests(Root::legacy)) legacy_asked |= r.authorization;
    EXPECT_EQ(legacy_asked, c.legacy_asked);
  }
};

Fault status_body(int status, std::string body) { return Fault{.status = status, .body = std::move(body)}; }
// Three times the 400 ms time-outs set up above, which leaves room for a busy machine.
Fault slow() { return Fault{.delay = 1200ms}; }

TEST_F(ValidationTest, WalkOverTheRoots) {
  const std::string access = sim::ACCESS_PATH, models = sim::MODELS_PATH, marker = sim::MARKER_PATH;
  // An absolute address on the legacy server, so the primary root's redirect leads to another host
  // and the legacy root's stays on its own.
  const std::string elsewhere = sim_.legacy_root() + "/v1/redirect-target";
  // Equal codes from both roots are written once ("SERVIDOR."), different ones in walk order
  // ("RESPOSTA/SERVIDOR."). For the 65536-byte cap, the first body is 11 + 70000 + 1 = 70012
  // bytes, so the cut falls in the spaces and loses the closing brace; the second is 21 + 65536 +
  // 2 = 65559 bytes and is cut inside a string. Both would be valid if read whole. The model list
  // works alike, at 11 + 4194304 + 1 bytes.
  const WalkCase cases[] = {
      {"the primary root answers", {}, "zp_test_walkKey-123", Root::primary, false, "", false},
      {"no marker: the legacy root",
       {{Root::primary, marker, status_body(500, "{}")}},
       "zp_live_x",
       Root::legacy},
      {"primary access fails: the legacy root",
       {{Root::primary, access, status_body(500, "{}")}},
       "zp_test_a",
       Root::legacy},
      {"primary model list malformed: the legacy root",
       {{Root::primary, models, status_body(200, "{")}},
       "zp_test_a",
       Root::legacy},
      {"KEY_EXPIRED ends the walk",
       {},
       "zp_test_expired",
       {},
       true,
       "O período desta chave terminou. Confira a validade do seu acesso.",
       false},
      {"KEY_INVALID ends the walk",
       {},
       "zp_test_invalid",
       {},
       true,
       "A chave foi recusada ou está desativada. Confira se foi copiada por completo.",
       false},
      {"QUOTA_EXCEEDED ends the walk",
       {},
       "zp_live_quota",
       {},
       true,
       "O limite de uso desta chave foi atingido. Fale com o suporte.",
       false},
      {"IP_RESTRICTED ends the walk",
       {},
       "zp_live_iprestricted",
       {},
       true,
       "Esta rede não está autorizada para a chave. Use Redefinir meu IP no site ou fale com o suporte.",
       false},
      {"KEY_REQUIRED ends the walk",
       {{Root::primary, access, status_body(401, R"({"code": "KEY_REQUIRED"})")}},
       "zp_test_a",
       {},
       true,
       "Cole sua chave Zephra Ondara completa.",
       false},
      {"a refusal body behind a byte-order mark",
       {{Root::primary, access, status_body(403, "\xEF\xBB\xBF{\"code\": \"KEY_EXPIRED\"}")}},
       "zp_test_a",
       {},
       true,
       "O período desta chave terminou. Confira a validade do seu acesso.",
       false},
      {"a refusal on the model list ends the walk",
       {{Root::primary, models, status_body(403, R"({"code": "QUOTA_EXCEEDED"})")}},
       "zp_test_a",
       {},
       true,
       "O limite de uso desta chave foi atingido. Fale com o suporte.",
       false},
      {"429 ends the walk",
       {},
       "zp_test_ratelimit",
       {},
       false,
       "Muitas tentativas. Aguarde alguns instantes e tente novamente.",
       false},
      {"unknown refusal, then legacy time-out",
       {{Root::primary, access, status_body(403, R"({"code": "SOMETHING"})")}, {Root::legacy, "*", slow()}},
       "zp_test_a",
       {},
       false,
       kConnect + "SERVIDOR/TEMPO."},
      {"time-outs on both roots",
       {{Root::primary, access, slow()}, {Root::legacy, access, slow()}},
       "zp_test_a",
       {},
       false,
       kConnect + "TEMPO."},
      {"unknown refusal code on both roots", {}, "zp_test_unknowncode", {}, false, kConnect + "SERVIDOR."},
      {"refusal codes that are no text",
       {{Root::primary, access, status_body(401, R"({"code": 401})")},
        {Root::legacy, access, status_body(403, R"({"code": null})")}},
       "zp_test_a",
       {},
       false,
       kConnect + "SERVIDOR."},
      {"refusal bodies that are no object",
       {{Root::primary, access, status_body(401, R"(["KEY_EXPIRED"])")},
        {Root::legacy, access, status_body(403, "KEY_EXPIRED")}},
       "zp_test_a",
       {},
       false,
       kConnect + "SERVIDOR."},
      {"refusal code in another letter case",
       {{Root::primary, access, status_body(401, R"({"code": "key_expired"})")}},
       "zp_test_a",
       Root::legacy},
      {"ok 1 on both roots",
       {{Root::primary, access, status_body(200, R"({"ok": 1})")},
        {Root::legacy, access, status_body(200, R"({"ok": "true"})")}},
       "zp_test_a",
       {},
       false,
       kConnect + "RESPOSTA."},
      {"model answer not an object on both roots",
       {{Root::primary, models, status_body(200, "[]")}, {Root::legacy, models, status_body(200, "null")}},
       "zp_test_a",
       {},
       false,
       kConnect + "RESPOSTA."},
      {"malformed access, then a server error",
       {{Root::primary, access, status_body(200, "{\"ok\": tru")},
        {Root::legacy, access, status_body(502, "")}},
       "zp_test_a",
       {},
       false,
       kConnect + "RESPOSTA/SERVIDOR."},
      {"access answer past 65536 bytes is cut",
       {{Root::primary, access, status_body(200, "{\"ok\": true" + std::string(70000, ' ') + "}")},
        {Root::legacy, access,
         status_body(200, "{\"ok\": true, \"pad\": \"" + std::string(65536, 'p') + "\"}")}},
       "zp_test_a",
       {},
       false,
       kConnect + "RESPOSTA."},
      {"model list past 4194304 bytes is cut",
       {{Root::primary, models, status_body(200, "{\"data\": []" + std::string(4194304, ' ') + "}")}},
       "zp_test_a",
       Root::legacy},
      {"a redirect is a server failure and is not followed",
       {{Root::primary, access, Fault{.status = 302, .body = "", .headers = {{"Location", elsewhere}}}},
        {Root::legacy, access, Fault{.status = 307, .body = "", .headers = {{"Location", elsewhere}}}}},
       "zp_test_a",
       {},
       false,
       kConnect + "SERVIDOR."},
      {"a connection cut mid-answer",
       {{Root::primary, models, Fault{.after = Fault::After::cut, .cut_after = 10}}},
       "zp_test_a",
       Root::legacy},
      {"a silent model list times out",
       {{Root::primary, models, Fault{.after = Fault::After::hang}},
        {Root::legacy, models, Fault{.after = Fault::After::cut, .cut_after = 5}}},
       "zp_test_a",
       {},
       false,
       kConnect + "TEMPO/REDE."},
  };
  for (const auto& c : cases) run(c);
  // No request ever went where a redirect pointed.
  EXPECT_EQ(sim_.request_count(Root::legacy, "/v1/redirect-target"), 0u);
}

TEST_F(ValidationTest, ConnectionFailuresGiveTheirCodes) {
  const std::string key = "zp_live_connectionKey";
  const auto unrelated = sim::write_unrelated_ca(user_.root());
  struct Case {
    const char* name;
    // Edits a fresh set of endpoints before it is configured, so each case breaks just the
    // settings it names.
    std::function<void(GatewayEndpoints&)> change;
    const char* code;
  };
  // Each case breaks both roots, or the trust they share. Were one root still usable, the walk
  // would succeed there and no code would be reported.
  const Case cases[] = {
      {"untrusted certificate",
       [&](GatewayEndpoints& e) { e.mozilla_roots_pem = unrelated, e.system_ca_file = unrelated; },
       "CERTIFICADO"},
      {"host names the certificate does not carry",
       [&](GatewayEndpoints& e) {
         // localhost reaches the primary server only (the legacy one listens on 127.0.0.2).
         e.primary = sim_.alias_root();
         // The legacy root gets the same alias, so the fallback meets the same name mismatch and
         // the text carries a single code.
         e.legacy = sim_.alias_root();
       },
       "CERTIFICADO"},
      {"names that do not resolve",
       [&](GatewayEndpoints& e) {
         // The .invalid top-level domain is reserved and never resolves, so this needs no outside
         // name server to behave in a certain way.
         e.primary = "https://api.zephra.invalid", e.legacy = "https://gw.zephra.invalid";
       },
       "DNS"},
      {"no usable root-certificate file",
       [&](GatewayEndpoints& e) { e.mozilla_roots_pem = user_.root() / "none"; }, "REDE"},
  };
  for (const auto& c : cases) {
    // Built anew from the simulator, not from the last configuration, or the broken settings would
    // pile up from case to case.
    auto endpoints = sim::ScopedSimulatedGateway::endpoints_for(sim_);
    c.change(endpoints);
    gateway_.configure(endpoints);
    sim_.clear_records();
    sim::expect_failure<NetworkError>([&] { validate_zephra_key(key); }, kConnect + c.code + ".", key,
                                      c.name);
    // The simulator records HTTP requests, and these connections fail before one can be sent, so
    // even the marker read must leave no trace.
    EXPECT_TRUE(sim_.requests().empty()) << c.name << ": the key went over an unverified connection";
    // Without a readable marker on the primary root, the legacy root stays selected, even though
    // it failed as well.
    EXPECT_EQ(selected_root().base_url, endpoints.legacy) << c.name;
  }
}

// Covers the order marker, legacy root, marker again, primary root. The first read gets 503, so
// only the legacy root is tried; its access check gets 500; the second read succeeds and the
// primary root then completes the validation. The counts below, 2, 1, 1 and 1, follow that path.
TEST_F(ValidationTest, ASecondMarkerReadAddsThePrimaryRoot) {
  // The fault is used up after one request, which is what lets the second marker read succeed.
  sim_.set_fault(Root::primary, sim::MARKER_PATH, Fault{.status = 503, .body = "{}", .times = 1});
  sim_.set_fault(Root::legacy, sim::ACCESS_PATH, status_body(500, "{}"));
  const ModelList models = validate_zephra_key("zp_test_second");
  EXPECT_EQ(selected_root().base_url, sim_.primary_root());
  EXPECT_EQ(sim_.request_count(Root::primary, sim::MARKER_PATH), 2u);
  EXPECT_EQ(sim_.request_count(Root::legacy, sim::ACCESS_PATH), 1u);
  EXPECT_EQ(sim_.request_count(Root::primary, sim::ACCESS_PATH), 1u);
  EXPECT_EQ(sim_.request_count(Root::primary, sim::MODELS_PATH), 1u);

  // When the second read fails too, the walk ends after the legacy root.
  sim_.clear_records();
  // Replaces the one-time fault with a lasting one. The 500 on the legacy access check is still in
  // place, since only the records were cleared.
  sim_.set_fault(Root::primary, sim::MARKER_PATH, status_body(503, "{}"));
  sim::expect_failure<NetworkError>([] { validate_zephra_key("zp_test_second"); }, kConnect + "SERVIDOR.",
                                    "zp_test_second");
  EXPECT_EQ(sim_.request_count(Root::primary, sim::MARKER_PATH), 2u);
  // The key must not be sent to the primary root while its marker has not been read successfully.
  EXPECT_EQ(sim_.request_count(Root::primary, sim::ACCESS_PATH), 0u);
  EXPECT_EQ(selected_root().base_url, sim_.legacy_root());
}

TEST_F(ValidationTest, OneTlsConnectionPerRootPerValidation) {
  // With keeping on, the second and third validations could take over the first one's connection,
  // and the count below would not be 3.
  ScopedWarmIdleLimit not_kept(std::chrono::milliseconds(0));  // each validation from cold
  for (int i = 0; i < 3; ++i) validate_zephra_key("zp_test_reuse");
  EXPECT_EQ(sim_.tls_connections(Root::primary), 3);
  EXPECT_EQ(sim_.tls_connections(Root::legacy), 0);
  // Three validations of three requests each: marker, access check, model list.
  EXPECT_EQ(sim_.requests().size(), 9u);

  sim_.clear_records();
  sim_.set_fault(Root::primary, sim::ACCESS_PATH, status_body(500, "{}"));
  validate_zephra_key("zp_test_reuse");
  EXPECT_EQ(selected_root().base_url, sim_.legacy_root());
  EXPECT_EQ(sim_.tls_connections(Root::primary), 1);  // marker and failed access check
  EXPECT_EQ(sim_.tls_connections(Root::legacy), 1);   // access check and model list
}

// One byte every 100 ms keeps each wait inside the 400 ms time-out; only the
// whole-request deadline ends it, with the time-out's code.
TEST_F(ValidationTest, ADeadlineEndsAGatewayThatTricklesItsAnswer) {
  auto endpoints = gateway_.endpoints();
  // Above the 400 ms time-outs, so a wait between bytes cannot be mistaken for the deadline, yet
  // far below the length of the trickled answer.
  endpoints.request_deadline = 1200ms;
  gateway_.configure(endpoints);
  // The body is 12 + 200 bytes, so at one byte per 100 ms it would take about 21 seconds. Trailing
  // spaces are legal in JSON, which keeps the body valid and leaves slowness as its only trouble
  // on the access check.
  const Fault trickle{.body = R"({"ok": true})" + std::string(200, ' '),
                      .after = Fault::After::drip,
                      .drip_bytes = 1,
                      .drip_interval = 100ms};
  // Both requests that carry the key are tried in turn, since the deadline has to hold for each of
  // them.
  for (const std::string path : {sim::ACCESS_PATH, sim::MODELS_PATH}) {
    SCOPED_TRACE(path);
    sim_.clear_faults();
    sim_.set_fault(Root::primary, path, trickle);
    sim_.set_fault(Root::legacy, path, trickle);
    sim::expect_failure<NetworkError>([] { validate_zephra_key("zp_test_trickle"); }, kConnect + "TEMPO.",
                                      "zp_test_trickle");
  }
}

// Every later step copies the model entries recursively: an answer nested
// 100000 levels deep is malformed data, refused before it is built.
TEST_F(ValidationTest, ADeeplyNestedAnswerIsMalformedData) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Apart from the nesting each answer is acceptable: the first has a model with an id, the second
  // a true "ok". A refusal can therefore only come from the depth.
  const std::string answers[] = {
      R"({"data": [{"id": "claude-sonnet-5", "nested": )" + deep + "}]}",
      R"({"ok": true, "nested": )" + deep + "}",
  };
  for (const std::string& path : {sim::MODELS_PATH, sim::ACCESS_PATH}) {
    SCOPED_TRACE(path);
    const std::string& body = path == sim::MODELS_PATH ? answers[0] : answers[1];
    // Removes the model list fault before the access check is tested, so each round has one faulty
    // path.
    sim_.clear_faults();
    sim_.set_fault(Root::primary, path, status_body(200, body));
    sim_.set_fault(Root::legacy, path, status_body(200, body));
    sim::expect_failure<NetworkError>([] { validate_zephra_key("zp_test_deep"); }, kConnect + "RESPOSTA.",
                                      "zp_test_deep");
  }
}

// The list's number has 30 digits and the metadata's is ten times 2^64, so neither fits even an
// unsigned 64-bit integer. A parser that treated this as an error would lose the whole list over
// one size.
TEST_F(ValidationTest, AnIntegerBeyond64BitsInAModelEntryDoesNotRefuseTheList) {
  // A size no 64-bit integer holds, in the list and in the Codex metadata.
  sim_.set_fault(Root::primary, sim::MODELS_PATH,
                 status_body(200, R"({"object": "list", "data": [{"id": "gpt-5.1-codex", )"
                                  R"("context_length": 123456789012345678901234567890}], )"
                                  R"("models": [{"slug": "gpt-5.1-codex", "context_window": 184467440737095516160}]})"));
  const ModelList models = validate_zephra_key("zp_test_bigsize");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models.front()["id"], "gpt-5.1-codex");
  // Shows that the list came from the primary root, and not from a silent fallback to the legacy
  // one after a parse failure.
  EXPECT_EQ(selected_root().base_url, sim_.root(Root::primary));
}

TEST(GatewayHeaders, BearerKeyThenUserAgentThenAccept) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Compared as a vector of pairs, so the order of the headers is checked along with their values.
  EXPECT_EQ(gateway_headers("zp_live_headers"),
            (Headers{{"Authorization", "Bearer zp_live_headers"},
                     {"User-Agent", "Zephra-Desktop/2.4.5"},
                     {"Accept", "application/json"}}));
}

// What reaches the server (the simulator keeps neither header order nor the
// key): the marker goes without a credential, both key requests with it.
TEST_F(ValidationTest, RequestsCarryTheHeadersAndTheKeyOnlyToTheRoots) {
  // The key has spaces before it and a line break after it, as a pasted one may; validation must
  // still accept it.
  validate_zephra_key("  zp_live_headers\n");
  const auto requests = sim_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, sim::MARKER_PATH);
  EXPECT_FALSE(requests[0].authorization);
  // The two requests after the marker, in the order access check, then model list.
  for (int i : {1, 2}) {
    EXPECT_TRUE(requests[i].authorization);
    EXPECT_EQ(requests[i].user_agent, "Zephra-Desktop/2.4.5");
    EXPECT_EQ(requests[i].accept, "application/json");
  }
  EXPECT_EQ(requests[1].path, sim::ACCESS_PATH);
  EXPECT_EQ(requests[2].path, sim::MODELS_PATH);
}

TEST_F(ValidationTest, AMalformedKeyIsRefusedBeforeAnyRequest) {
  sim::expect_failure<InvalidKeyError>(
      [] { validate_zephra_key("zp_prod_abc"); },
      "Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.", "zp_prod_abc");
  // The prefix is checked locally, so text that is not a key never leaves the machine, not even
  // after a marker read.
  EXPECT_TRUE(sim_.requests().empty());
}

TEST_F(ValidationTest, ConcurrentValidationsEachSucceed) {
  // Otherwise a thread that starts late could reuse the connection of one that has finished, and
  // fewer than six would be counted.
  ScopedWarmIdleLimit not_kept(std::chrono::milliseconds(0));  // each validation from cold
  std::vector<std::thread> threads;
  // Atomic because the six threads add to it at once. The checks themselves wait for the main
  // thread.
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      // Eight is the size of the simulator's ordinary list, so a partial or mixed-up answer does
      // not count as a success.
      if (validate_zephra_key("zp_test_parallel" + std::to_string(i)).size() == 8) ++succeeded;
    });
  // All threads must end before the counter is read, and before the locals they hold by reference
  // go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded, 6);
  EXPECT_EQ(sim_.tls_connections(Root::primary), 6);
}

}  // namespace
}  // namespace zephra
