// The simulator's own behaviour, seen through the program's HTTPS client.
#include "sim/gateway_simulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/json.h"
#include "gateway/http_session.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra::sim {
namespace {

using namespace std::chrono_literals;

// Fixture for the tests that run against the default options: each test gets its own simulator and
// one client session. A test goes through call(), which builds a request, sends it over the shared
// session and returns what came back, and then looks at sim_ for the records or counters the
// request left. The two option tests further down build their own gateway, because options have to
// be given when it is constructed.
class GatewaySimulatorTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. sim_ is a reference into gateway_
  // and has to come after it, and session_ goes away first, while the gateway still exists.
  testing::TempUser user_;
  ScopedSimulatedGateway gateway_;
  GatewaySimulator& sim_ = gateway_.sim();
  HttpSession session_{Trust::system_and_mozilla};

  // Status and body of one request.
  std::pair<long, std::string> call(const std::string& method, const std::string& path,
                                    const std::vector<std::pair<std::string, std::string>>& headers = {},
                                    const std::string& body = "", Root root = Root::primary) {
    HttpRequest request;
    request.method = method;
    request.url = sim_.root(root) + path;
    request.headers = headers;
    // A body passed with any other method is dropped without notice.
    if (method == "POST") request.body = body;
    session_.open(request, 2s);
    // A braced list is evaluated left to right, so the status is taken before the body is read.
    // The read is given 1 << 20, that is 1048576 bytes.
    return {session_.status(), session_.read(1 << 20)};
  }
  // Also sends a JSON content type, on GET requests too.
  static std::vector<std::pair<std::string, std::string>> bearer(const std::string& key) {
    return {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
  }
};

TEST_F(GatewaySimulatorTest, RootsAreLoopbackAddressesWithTheirOwnPorts) {
  // rfind with position 0 can match only at the start, so it returns 0 for a URL with this prefix
  // and npos for any other.
  EXPECT_EQ(sim_.primary_root().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(sim_.legacy_root().rfind("https://127.0.0.2:", 0), 0u);
  EXPECT_EQ(sim_.alias_root(), "https://localhost:" + std::to_string(sim_.port(Root::primary)));
  EXPECT_TRUE(std::filesystem::is_regular_file(sim_.ca_file()));
  EXPECT_EQ(call("GET", MARKER_PATH, {}, "", Root::legacy).first, 200);
}

TEST_F(GatewaySimulatorTest, KeysChooseTheModelList) {
  // Returns the length of one array in the model list, or 999 when the member is absent, which
  // keeps a missing array apart from an empty one (0). The contains check has to come first, since
  // a const list cannot be indexed by a key it lacks.
  auto count = [&](const std::string& key, const char* member) {
    const auto [status, body] = call("GET", MODELS_PATH, bearer(key));
    EXPECT_EQ(status, 200) << key;
    const Json list = parse_json(body);
    return list.contains(member) ? list[member].size() : std::size_t{999};
  };
  // The 8 entries split evenly: 4 remain without the Claude models and 4 without the GPT ones.
  EXPECT_EQ(count("zp_test_all", "data"), 8u);
  EXPECT_EQ(count("zp_test_all", "models"), 6u);
  EXPECT_EQ(count("zp_test_noclaude", "data"), 4u);
  EXPECT_EQ(count("zp_test_nogpt", "data"), 4u);
  EXPECT_EQ(count("zp_test_nomodels", "data"), 0u);
  // 999 means that this key's answer has no "data" member at all, whereas zp_test_nomodels above
  // gets an empty one.
  EXPECT_EQ(count("zp_test_onlymodels", "data"), 999u);
  EXPECT_EQ(count("zp_test_onlymodels", "models"), 8u);
  struct Refusal {
    std::string key;
    long status;
    const char* code;
  };
  for (const auto& r :
       {Refusal{"zp_test_expired", 401, "KEY_EXPIRED"}, Refusal{"zp_x", 401, "KEY_INVALID"},
        Refusal{"zp_live_quota", 403, "QUOTA_EXCEEDED"}, Refusal{"zp_test_ratelimit", 429, ""}}) {
    const auto [status, body] = call("GET", ACCESS_PATH, bearer(r.key));
    EXPECT_EQ(status, r.status) << r.key;
    // An empty code skips the body check, so for the rate-limited key only the 429 is verified.
    if (*r.code) EXPECT_EQ(parse_json(body)["code"], r.code) << r.key;
  }
  EXPECT_EQ(call("GET", ACCESS_PATH).first, 401);
}

TEST_F(GatewaySimulatorTest, AnswersMessagesAndResponses) {
  const std::string request =
      R"({"model": "gpt-6-astra[1m]", "stream": true, "input": [{"role": "user", "content": "hi"}]})";
  const auto [status, stream] = call("POST", RESPONSES_PATH, bearer("zp_test_codex"), request);
  EXPECT_EQ(status, 200);
  // Only the start is compared, so parameters after the media type, such as a charset, do not
  // matter.
  EXPECT_EQ(session_.header("content-type").rfind("text/event-stream", 0), 0u);
  EXPECT_NE(stream.find("event: response.output_text.delta"), std::string::npos);
  EXPECT_NE(stream.find("\"type\":\"response.completed\""), std::string::npos);

  // Anthropic clients may send x-api-key; a non-streamed answer is one JSON message.
  const auto [plain_status, plain] = call(
      "POST", MESSAGES_PATH, {{"x-api-key", "zp_test_code"}},
      R"({"model": "claude-sonnet-5[1m]", "messages": [{"role": "user", "content": "Responda apenas ZEPHRA_OK."}]})");
  EXPECT_EQ(plain_status, 200);
  EXPECT_EQ(parse_json(plain)["content"][0]["text"], "ZEPHRA_OK");
  // An accepted key is not enough: a model outside the offered list gives 403, while a body that
  // is not valid JSON gives 400.
  EXPECT_EQ(call("POST", MESSAGES_PATH, bearer("zp_test_x"), R"({"model": "not-offered"})").first, 403);
  EXPECT_EQ(call("POST", MESSAGES_PATH, bearer("zp_test_x"), "{").first, 400);
  EXPECT_EQ(call("POST", "/v1/messages/count_tokens", bearer("zp_test_x"), "{}").first, 200);
  EXPECT_EQ(call("GET", "/nowhere").first, 404);
}

TEST_F(GatewaySimulatorTest, FaultsApplyPerRootAndPathAndLapse) {
  sim_.set_fault(Root::primary, "*", Fault{.status = 503});
  // Both faults now match the marker path. The exact one wins for its two uses (418, 418), and the
  // third request falls through to the root-wide 503.
  sim_.set_fault(Root::primary, MARKER_PATH, Fault{.status = 418, .times = 2});
  EXPECT_EQ(call("GET", MARKER_PATH).first, 418);
  EXPECT_EQ(call("GET", MARKER_PATH).first, 418);
  EXPECT_EQ(call("GET", MARKER_PATH).first, 503);  // the exact fault lapsed; the root-wide one stays
  EXPECT_EQ(call("GET", MARKER_PATH, {}, "", Root::legacy).first, 200);
  sim_.clear_faults();
  EXPECT_EQ(call("GET", MARKER_PATH).first, 200);
}

TEST_F(GatewaySimulatorTest, RecordsRequestsButNeverTheKey) {
  call("GET", ACCESS_PATH, bearer("zp_test_recordedSecret"));
  call("POST", MESSAGES_PATH, bearer("zp_test_recordedSecret"), R"({"model": "claude-sonnet-5[1m]"})");
  const auto records = sim_.requests();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].path, ACCESS_PATH);
  EXPECT_TRUE(records[0].authorization);
  EXPECT_EQ(records[1].method, "POST");
  for (const auto& r : records) {
    for (const std::string* field : {&r.path, &r.user_agent, &r.accept, &r.content_type, &r.body})
      EXPECT_EQ(field->find("recordedSecret"), std::string::npos);
  }
  // Clearing drops the handshake counts along with the requests: the calls above needed a TLS
  // connection, yet the count is 0 afterwards.
  sim_.clear_records();
  EXPECT_TRUE(sim_.requests().empty());
  EXPECT_EQ(sim_.tls_connections(Root::primary), 0);
}

TEST_F(GatewaySimulatorTest, RecordsSayHowTheKeyCameAndWhatWasAsked) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body, credential, model;
    bool accepted, stream;
  };
  // The last three cases pin the fallbacks. An expired key still reports how it came but is not
  // accepted; a numeric model is recorded as "" and the string "yes" does not count as stream
  // true. A Basic header is no credential, and a body that cannot be parsed still leaves a record
  // with empty values.
  const Case cases[] = {
      {bearer("zp_test_abc"), R"({"model": "gpt-6-astra[1m]", "stream": true})", "bearer", "gpt-6-astra[1m]",
       true, true},
      {{{"x-api-key", "zp_test_abc"}},
       R"({"model": "claude-sonnet-5[1m]", "stream": false})",
       "x-api-key",
       "claude-sonnet-5[1m]",
       true,
       false},
      {bearer("zp_test_expired"), R"({"model": 5, "stream": "yes"})", "bearer", "", false, false},
      {{{"Authorization", "Basic abc"}}, "{", "", "", false, false},
      {{}, "{}", "", "", false, false},
  };
  for (const auto& c : cases) {
    // Without this the records of earlier cases would pile up, and records[0] would always be the
    // first case.
    sim_.clear_records();
    call("POST", RESPONSES_PATH, c.headers, c.body);
    const auto records = sim_.requests();
    ASSERT_EQ(records.size(), 1u) << c.body;
    EXPECT_EQ(records[0].credential, c.credential) << c.body;
    EXPECT_EQ(records[0].key_accepted, c.accepted) << c.body;
    EXPECT_EQ(records[0].model, c.model) << c.body;
    EXPECT_EQ(records[0].stream, c.stream) << c.body;
  }
}

TEST_F(GatewaySimulatorTest, LongContextModelsAnswerToTheirBaseIdOnMessages) {
  // The base id lacks the "[1m]" suffix that the offered id carries.
  const char* base =
      R"({"model": "claude-sonnet-5", "stream": true, "messages": [{"role": "user", "content": "oi"}]})";
  EXPECT_EQ(call("POST", MESSAGES_PATH, bearer("zp_test_abc"), base).first, 200);
  // The 403 shows that a Claude name alone is not enough.
  EXPECT_EQ(call("POST", MESSAGES_PATH, bearer("zp_test_abc"), R"({"model": "claude-haiku-4-5"})").first,
            403);
  // The base id is accepted only through its long-context model, so a key without Claude models is
  // refused here too.
  EXPECT_EQ(call("POST", MESSAGES_PATH, bearer("zp_test_noclaude"), base).first, 403);
}

TEST_F(GatewaySimulatorTest, OddMetadataSpoilsEveryCopiedMember) {
  const Json plain = parse_json(call("GET", MODELS_PATH, bearer("zp_test_abc")).second);
  const Json odd = parse_json(call("GET", MODELS_PATH, bearer("zp_test_oddmeta")).second);
  EXPECT_EQ(odd["data"], plain["data"]) << "only the Codex metadata changes";
  // Fatal on mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(odd["models"].size(), plain["models"].size());
  const char* copied[] = {"base_instructions",
                          "model_instructions_template",
                          "model_instructions",
                          "truncation_policy",
                          "experimental_supported_tools",
                          "input_modalities",
                          "support_verbosity",
                          "apply_patch_tool_type",
                          "supports_parallel_tool_calls",
                          "supports_reasoning_effort_updates"};
  // Collects the JSON types seen over all models and members. The checks at the end want null,
  // string and array to turn up at least once each, not for every member.
  std::set<Json::value_t> kinds;
  for (std::size_t i = 0; i < odd["models"].size(); ++i) {
    EXPECT_EQ(odd["models"][i]["slug"], plain["models"][i]["slug"]);
    for (const char* member : copied) {
      ASSERT_TRUE(odd["models"][i].contains(member)) << member;
      EXPECT_NE(odd["models"][i][member], plain["models"][i].value(member, Json("<none>"))) << member;
      kinds.insert(odd["models"][i][member].type());
    }
  }
  EXPECT_TRUE(kinds.count(Json::value_t::null));
  EXPECT_TRUE(kinds.count(Json::value_t::string));
  EXPECT_TRUE(kinds.count(Json::value_t::array));
}

TEST(GatewaySimulatorOptions, AGivenModelListIsServedAndDecidesWhatIsOffered) {
  testing::TempUser user;
  GatewaySimulator::Options options;
  options.model_list = R"({"data": [{"id": "m-one"}], "models": [{"slug": "m-two"}]})";
  // The file lives under the temporary home, so user has to be declared before the gateway and
  // outlive it.
  options.record_file = user.home() / "records.jsonl";
  ScopedSimulatedGateway gateway(options);
  HttpSession session(Trust::system_and_mozilla);
  auto post = [&](const std::string& model) {
    HttpRequest request;
    request.method = "POST";
    request.url = gateway.sim().primary_root() + RESPONSES_PATH;
    request.headers = {{"Authorization", "Bearer zp_test_abc"}};
    // The raw string pieces join around the model name: "m-one" gives {"model": "m-one", "stream":
    // true}. The name is not escaped, so it must not contain quotes or backslashes.
    request.body = R"({"model": ")" + model + R"(", "stream": true})";
    session.open(request, 2s);
    session.read(1 << 20);
    return session.status();
  };
  // m-one is named only under "data" and m-two only under "models", so both arrays decide what is
  // offered. The built-in model is refused because the given list replaces the default one.
  EXPECT_EQ(post("m-one"), 200);
  EXPECT_EQ(post("m-two"), 200);
  EXPECT_EQ(post("gpt-6-astra[1m]"), 403);
  // Read while the gateway is still running, so this relies on each line being written out by the
  // time its answer has been read.
  std::ifstream in(options.record_file);
  std::string line;
  std::vector<Json> lines;
  while (std::getline(in, line)) lines.push_back(parse_json(line));
  // Three lines for three posts: the refused request is recorded as well.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["path"], RESPONSES_PATH);
  EXPECT_EQ(lines[0]["credential"], "bearer");
  EXPECT_EQ(lines[0]["model"], "m-one");
  EXPECT_EQ(lines[0]["stream"], true);
  EXPECT_EQ(line.find("zp_test_abc"), std::string::npos) << "the key never reaches the records";
}

TEST(GatewaySimulatorOptions, AGivenModelListGoesOutAsWritten) {
  testing::TempUser user;
  GatewaySimulator::Options options;
  // Spacing, member order and a size beyond 64 bits all reach the client unchanged.
  options.model_list =
      "{ \"models\": [{\"slug\": \"m-one\", \"context_window\": 184467440737095516160}],\n"
      "  \"data\": [{\"id\": \"m-one\"}] }";
  ScopedSimulatedGateway gateway(options);
  HttpSession session(Trust::system_and_mozilla);
  HttpRequest request;
  request.url = gateway.sim().primary_root() + MODELS_PATH;
  request.headers = {{"Authorization", "Bearer zp_test_abc"}};
  session.open(request, 2s);
  // Compares raw text, not parsed JSON. Parsing would hide changes in spacing and order, and the
  // window size, ten times 2^64, does not fit a 64-bit integer.
  EXPECT_EQ(session.read(1 << 20), options.model_list);
  EXPECT_EQ(session.status(), 200);
}

TEST_F(GatewaySimulatorTest, DripSendsTheWholeBodySlowly) {
  sim_.set_fault(Root::primary, MARKER_PATH,
                 Fault{.after = Fault::After::drip, .drip_bytes = 8, .drip_interval = 20ms});
  const auto start = std::chrono::steady_clock::now();
  const auto [status, body] = call("GET", MARKER_PATH);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, sim_.marker_body(MarkerKind::valid));
  // A lower bound from the gaps between full pieces: 80 bytes make 10 pieces with 9 gaps, so at
  // least 180 ms. A shorter last piece only adds time. The size is unsigned, so the body must have
  // at least 8 bytes or the subtraction wraps around.
  EXPECT_GE(took, (body.size() / 8 - 1) * 20ms) << "pieces come one interval apart";
}

TEST_F(GatewaySimulatorTest, CountsHandshakesNotRequests) {
  // All four calls share session_, which keeps its connection open, so they cost one handshake.
  for (int i = 0; i < 4; ++i) call("GET", MARKER_PATH);
  EXPECT_EQ(sim_.tls_connections(Root::primary), 1);
  EXPECT_EQ(sim_.tls_handshakes_started(Root::primary), 1);
  // A separate session does not share the first one's connection, so the count rises to 2.
  HttpSession second(Trust::system_and_mozilla);
  HttpRequest request;
  request.url = sim_.primary_root() + MARKER_PATH;
  second.open(request, 2s);
  second.read(4096);
  EXPECT_EQ(sim_.tls_connections(Root::primary), 2);
  EXPECT_EQ(sim_.tls_connections(Root::legacy), 0);
}

}  // namespace
}  // namespace zephra::sim
