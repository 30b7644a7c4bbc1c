/*
 * Runs check_tool_connection against a simulated gateway and compares what it returns, throws and
 * sends. The fixture's two builders give a valid target for each wire API; a test then changes a
 * field such as the URL or key, or plants a fault on the path the target will use. Refusals of
 * foreign addresses are checked twice, by code or text and by the simulator's records, which must
 * hold no POST. Faults and records outlast a single check, so tests that loop over cases clear
 * them where the next case depends on it.
 */
#include "gateway/tool_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/coded_error.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
using testing::failure_code;

constexpr const char* kKey = "zp_test_toolcheck_01";

class ToolCheck : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the gateway and destroyed after it.
  testing::TempUser user;
  sim::ScopedSimulatedGateway gateway;

  ToolCheckTarget codex() {
    // Values follow the field order of ToolCheckTarget; key_as_x_api_key stays at its default of
    // false, which is why the first test expects the "bearer" credential.
    return {"Codex", WireApi::responses, gateway.sim().primary_root() + "/v1", kKey, "gpt-6-astra[1m]"};
  }
  ToolCheckTarget claude() {
    return {"Claude Code", WireApi::messages, gateway.sim().primary_root(), kKey, "claude-sonnet-5[1m]"};
  }
  // Keeps only POST records, so a request with another method cannot upset the counts. The result
  // is a copy and stays valid after clear_records.
  std::vector<sim::RequestRecord> posts() {
    std::vector<sim::RequestRecord> out;
    for (const auto& r : gateway.sim().requests())
      if (r.method == "POST") out.push_back(r);
    return out;
  }
};

TEST_F(ToolCheck, EachWireAnswersWithTheModelAndTimes) {
  for (const ToolCheckTarget& target : {codex(), claude()}) {
    // Without this the second target would also find the first one's POST, and the expected count
    // of 1 would fail.
    gateway.sim().clear_records();
    const Json result = check_tool_connection(target);
    // Both targets carry the "[1m]" suffix, so these checks also show that the model id is not
    // trimmed on its way.
    EXPECT_EQ(result["model"], target.model);
    EXPECT_EQ(result["requested_model"], target.model);
    // Equality is allowed: a local simulator can deliver the first event and the end within the
    // same millisecond.
    EXPECT_LE(result["first_event_ms"].get<long long>(), result["duration_ms"].get<long long>());
    const auto sent = posts();
    // An ASSERT, because sent[0] below would read past the end of an empty vector.
    ASSERT_EQ(sent.size(), 1u) << target.tool_name;
    EXPECT_EQ(sent[0].path, target.wire == WireApi::responses ? sim::RESPONSES_PATH : sim::MESSAGES_PATH);
    EXPECT_TRUE(sent[0].stream);
    EXPECT_EQ(sent[0].credential, "bearer");
    EXPECT_EQ(sent[0].model, target.model);
    // The key belongs in a header alone, never in the request body.
    EXPECT_EQ(sent[0].body.find(kKey), std::string::npos);
  }
  ToolCheckTarget api_key_only = claude();
  api_key_only.key_as_x_api_key = true;
  gateway.sim().clear_records();
  check_tool_connection(api_key_only);
  // at(0) throws when nothing was sent, so a missing POST fails the test instead of reading
  // invalid memory.
  EXPECT_EQ(posts().at(0).credential, "x-api-key");
}

// The key never leaves for an address that is not a gateway root.
TEST_F(ToolCheck, ForeignBaseUrlsAreRefusedBeforeAnythingIsSent) {
  // The second address shows that a matching prefix is not enough: it begins with the gateway's
  // own root and "/v1", yet the extra segment gets it refused. The last one covers an empty base
  // URL.
  for (const std::string url :
       {std::string("https://openrouter.ai/api/v1"), gateway.sim().primary_root() + "/v1/extra",
        std::string("http://127.0.0.1:1/v1"), std::string()}) {
    ToolCheckTarget target = codex();
    target.base_url = url;
    EXPECT_EQ(failure_code([&] { check_tool_connection(target); }), "test_not_gateway") << url;
  }
  // Records are not cleared inside the loop, so a POST caused by any of the four addresses would
  // still show here.
  EXPECT_TRUE(posts().empty());
}

// The refusal names the address without what may carry the key: only the
// scheme and host are shown, and nothing key-like at all.
TEST_F(ToolCheck, ARefusalShowsTheOriginButNeverTheKey) {
  struct Row {
    std::string url;
    std::string shown;  // the origin the text names; empty: no address shown
  };
  const std::string secret = "zp_live_refusal_secret_77";
  // The secret sits in turn in the user name, password, query, path, fragment and host, and last
  // stands alone. In the first five the origin is free of it and is shown, with port 8443 kept; in
  // the last two no origin can be shown without it, or there is none.
  for (const Row& row : std::vector<Row>{
           {"https://" + secret + "@evil.example:8443/v1", "(https://evil.example:8443)"},
           {"https://user:" + secret + "@evil.example/v1", "(https://evil.example)"},
           {"https://evil.example/v1?k=" + secret, "(https://evil.example)"},
           {"https://evil.example/" + secret + "/v1", "(https://evil.example)"},
           {"https://evil.example/v1#" + secret, "(https://evil.example)"},
           {"https://" + secret + ".evil.example/v1", ""},
           {secret, ""},
       }) {
    ToolCheckTarget target = codex();
    target.base_url = row.url;
    try {
      check_tool_connection(target);
      // A call that returns normally must fail here, or the row would pass with no text checked.
      ADD_FAILURE() << row.url;
    } catch (const std::exception& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
      // Looks for the middle of the secret as well, which catches a text that cut or masked only
      // its ends.
      EXPECT_EQ(text.find("refusal_secret"), std::string::npos) << text;
      if (row.shown.empty())
        EXPECT_EQ(text.find('('), std::string::npos) << text;
      else
        EXPECT_NE(text.find(row.shown), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(posts().empty());
}

// Servers differ in the events around the text: the finished text alone, and
// an end marker after completion, still make a passing test.
TEST_F(ToolCheck, AcceptsTheUsualVariantsOfAResponsesStream) {
  // The model appears twice, and the test expects the name from the completed event, "gpt-x-2025",
  // over the earlier "gpt-x". Only the first event has an "event:" line, so the type inside the
  // JSON data has to be enough for the others.
  const std::string body =
      "event: response.created\ndata: {\"type\": \"response.created\", \"response\": {\"model\": "
      "\"gpt-x\"}}\n\n"
      "data: {\"type\": \"response.output_text.done\", \"text\": \"ZEPHRA_OK\"}\n\n"
      "data: {\"type\": \"response.completed\", \"response\": {\"model\": \"gpt-x-2025\"}}\n\n"
      "data: [DONE]\n\n";
  gateway.sim().set_fault(sim::Root::primary, sim::RESPONSES_PATH,
                          sim::Fault{.status = 200, .body = body, .content_type = "text/event-stream"});
  EXPECT_EQ(check_tool_connection(codex())["model"], "gpt-x-2025");
}

TEST_F(ToolCheck, FailuresCarryTheirCodes) {
  using F = sim::Fault;
  const std::string sse = "text/event-stream";
  struct Row {
    const char* name;
    bool responses;
    F fault;
    std::string key;
    const char* code;
  };
  // Text alone does not make a pass: "no completion" and "end marker before completion" both
  // deliver "ok" but lack response.completed, so both give test_stream.
  const Row rows[] = {
      {"server error", true, F{.status = 500, .body = "{}"}, kKey, "test_http"},
      {"redirect", false, F{.status = 302, .body = "", .headers = {{"Location", "https://127.0.0.2/"}}}, kKey,
       "test_http"},
      {"key refused", false, F{}, "zp_test_expired_01", "test_key"},
      {"access refused", true, F{}, "zp_test_quota_01", "test_refused"},
      {"not streaming", true, F{.status = 200, .body = "{\"ok\": true}"}, kKey, "test_stream"},
      {"no text", false,
       F{.status = 200,
         .body = "data: {\"type\": \"message_start\"}\n\ndata: {\"type\": \"message_stop\"}\n\n",
         .content_type = sse},
       kKey, "test_stream"},
      {"no completion", true,
       F{.status = 200,
         .body = "data: {\"type\": \"response.output_text.delta\", \"delta\": \"ok\"}\n\n",
         .content_type = sse},
       kKey, "test_stream"},
      {"not json", true, F{.status = 200, .body = "data: {oops\n\n", .content_type = sse}, kKey,
       "test_stream"},
      {"end marker before completion", true,
       F{.status = 200,
         .body = "data: {\"type\": \"response.output_text.delta\", \"delta\": \"ok\"}\n\ndata: [DONE]\n\n",
         .content_type = sse},
       kKey, "test_stream"},
      {"failed response", true,
       F{.status = 200, .body = "data: {\"type\": \"response.failed\"}\n\n", .content_type = sse}, kKey,
       "test_refused"},
      {"error event", false, F{}, "zp_test_streamerror_01", "test_refused"},
      {"silence", false, F{.delay = std::chrono::milliseconds(1500)}, kKey, "test_timeout"},
      {"slow drip", true,
       F{.status = 200,
         .body = std::string(4000, ' '),
         .content_type = sse,
         .after = F::After::drip,
         .drip_bytes = 1,
         .drip_interval = std::chrono::milliseconds(100)},
       kKey, "test_timeout"},
      {"malformed key", true, F{}, "zp_live_", "test_key_format"},
  };
  GatewayEndpoints quick = gateway.endpoints();
  // Short limits make both timeouts quick to reach. "silence" delays 1500 ms against a wait of 600
  // ms. "slow drip" sends a byte every 100 ms, well inside that wait, but its 4000 bytes would
  // take 400 seconds, so the total of 1500 ms has to stop it.
  quick.inference_wait = std::chrono::milliseconds(600);
  quick.inference_total = std::chrono::milliseconds(1500);
  gateway.configure(quick);
  for (const Row& row : rows) {
    ToolCheckTarget target = row.responses ? codex() : claude();
    target.key = row.key;
    const char* path = row.responses ? sim::RESPONSES_PATH : sim::MESSAGES_PATH;
    // A fault left from the row before would answer this one: "key refused" plants none and
    // follows "redirect" on the same path.
    gateway.sim().clear_faults();
    // The delay test is needed for "silence", which sets no status. Rows with F{} plant nothing
    // and get their outcome from the key.
    if (row.fault.status || row.fault.delay.count())
      gateway.sim().set_fault(sim::Root::primary, path, row.fault);
    EXPECT_EQ(failure_code([&] { check_tool_connection(target); }), row.code) << row.name;
  }
}

}  // namespace
}  // namespace zephra
