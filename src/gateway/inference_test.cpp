// The streaming inference check against the simulator over real TLS.
#include "gateway/inference.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/gateway_roots.h"
#include "gateway/inference_internal.h"
#include "sim/sim_fixture.h"
#include "sim/test_support.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::Root;

const std::string kKey = "zp_live_inferenceKey_42";
const std::string kModel = "claude-sonnet-5[1m]";
// The expected texts are spelled out here and not taken from gateway/texts.h, so a change of
// wording there shows up as a failing test.
const std::string kNoText =
    "O gateway não concluiu uma resposta de texto. A configuração do Desktop não foi alterada.";
const std::string kInvalid =
    "O gateway retornou um streaming inválido. A configuração do Desktop não foi alterada.";
const std::string kRefused =
    "O gateway recusou a inferência do modelo escolhido. Selecione outro modelo ou confira seu acesso.";
const std::string kUnfinished = "O teste de streaming não foi concluído. Tente conectar novamente.";
const std::string kNotStreaming =
    "O gateway não retornou streaming Anthropic. A configuração do Desktop não foi alterada.";
const std::string kKeyRefused =
    "A chave não autorizou a inferência nesta conexão. Confira a validade do acesso e o IP autorizado no "
    "site "
    "Zephra.";
const std::string kConnection =
    "A conexão de teste com o modelo falhou. Confira a internet e tente novamente.";
std::string http_text(int code) {
  return "O gateway não concluiu o teste do modelo (HTTP " + std::to_string(code) +
         "). Nenhuma conexão foi marcada como concluída.";
}

// Names a model other than kModel, so a result shows whether its name came from the stream or from
// the request.
const std::string kStart =
    "event: message_start\ndata: {\"type\": \"message_start\", \"message\": {\"model\": "
    "\"served-model\"}}\n\n";
const std::string kPing = "event: ping\ndata: {\"type\": \"ping\"}\n\n";
// The text goes into the JSON unescaped: a quote or backslash in it would make the event invalid.
std::string delta(const std::string& text) {
  return "event: content_block_delta\ndata: {\"type\": \"content_block_delta\", \"delta\": {\"type\": "
         "\"text_delta\", \"text\": \"" +
         text + "\"}}\n\n";
}
const std::string kStop = "event: message_stop\ndata: {\"type\": \"message_stop\"}\n\n";

// A stream of exactly `size` bytes that succeeds when its size is allowed.
std::string stream_of_size(std::size_t size) {
  // size must be at least the length of head and tail together; below that no padding is added and
  // the stream comes out longer than asked.
  std::string head = kStart + delta("ZEPHRA_OK");
  // One line with no blank line after it, unlike kStop. verify_inference stops reading at
  // message_stop, so the final newline of kStop would never be counted, and a stream one byte over
  // the cap would pass.
  const std::string tail = "data: {\"type\": \"message_stop\"}\n";
  std::string padding;
  while (head.size() + padding.size() + tail.size() < size) {
    const std::size_t room = size - head.size() - padding.size() - tail.size();
    const std::size_t line = std::min<std::size_t>(room, 1000);
    // Padding is made of ":" comment lines, which the check ignores. A line of n bytes is a colon,
    // n - 2 fillers and a newline. With 1 byte left, n - 2 would wrap round as an unsigned number,
    // so a bare newline fills it: 1001 bytes of room become a line of 1000 and one of 1.
    padding += line == 1 ? std::string("\n") : ":" + std::string(line - 2, 'x') + "\n";
  }
  return head + padding + tail;
}

// Each value stands for one exception type with one exact text, paired in InferenceTest::check; ok
// stands for a returned result.
enum class Expect { ok, no_text, invalid, refused, unfinished, not_streaming, key_refused, connection, http };

// One reply from the simulator and the outcome it must lead to. The cases fill it by position, so
// a case that names a model has to give http as well, as 0.
struct StreamCase {
  std::string name;
  Fault fault;
  Expect expect;
  int http = 0;
  std::string model = "served-model";  // for Expect::ok
};

Fault sse(std::string body, std::string type = "text/event-stream") {
  return Fault{.status = 200, .body = std::move(body), .content_type = std::move(type)};
}

// Runs the check against a simulated gateway that each test gets afresh. sim_ refers into gateway_
// and must stay declared after it, since members are constructed in order of declaration.
class InferenceTest : public ::testing::Test {
 protected:
  testing::TempUser user_;
  sim::ScopedSimulatedGateway gateway_;
  sim::GatewaySimulator& sim_ = gateway_.sim();

  // The wait has to stay shorter than the total. A stream that falls silent then times out after
  // about 400 ms, before the 600 ms are used up, and is reported as a connection failure. With the
  // two equal, verify_inference would find the total spent and report an unfinished stream
  // instead.
  void SetUp() override {
    auto endpoints = gateway_.endpoints();
    endpoints.inference_wait = 400ms;
    endpoints.inference_total = 600ms;
    gateway_.configure(endpoints);
  }

  // Installs the case's reply on the primary root, then makes one call and compares its result or
  // its exception with the expectation. The trace puts the case name on failures inside the loop.
  void check(const StreamCase& c) {
    SCOPED_TRACE(c.name);
    sim_.set_fault(Root::primary, sim::MESSAGES_PATH, c.fault);
    auto run = [&] { verify_inference(kKey, kModel); };
    switch (c.expect) {
      case Expect::ok: {
        const Json result = verify_inference(kKey, kModel);
        // This is the served name by default, or kModel where the stream gives none.
        EXPECT_EQ(result["model"], c.model);
        EXPECT_EQ(result["ok"], true);
        break;
      }
      case Expect::no_text:
        sim::expect_failure<NetworkError>(run, kNoText, kKey, c.name);
        break;
      case Expect::invalid:
        sim::expect_failure<NetworkError>(run, kInvalid, kKey, c.name);
        break;
      case Expect::connection:
        sim::expect_failure<NetworkError>(run, kConnection, kKey, c.name);
        break;
      case Expect::http:
        sim::expect_failure<NetworkError>(run, http_text(c.http), kKey, c.name);
        break;
      case Expect::key_refused:
        sim::expect_failure<InvalidKeyError>(run, kKeyRefused, kKey, c.name);
        break;
      case Expect::refused:
      case Expect::unfinished:
      case Expect::not_streaming: {
        // These three outcomes share an exception type, so the text alone tells them apart.
        const std::string& text = c.expect == Expect::refused      ? kRefused
                                  : c.expect == Expect::unfinished ? kUnfinished
                                                                   : kNotStreaming;
        // A plain ZephraEngineError: neither a key nor a network failure.
        try {
          // The handlers for the key and network errors come before the general one; placed after
          // it, they would be skipped if those types derive from ZephraEngineError, and a wrong
          // type could pass.
          run();
          ADD_FAILURE() << "no failure";
        } catch (const InvalidKeyError& e) {
          ADD_FAILURE() << e.what();
        } catch (const NetworkError& e) {
          ADD_FAILURE() << e.what();
        } catch (const ZephraEngineError& e) {
          EXPECT_EQ(std::string(e.what()), text);
        }
        break;
      }
    }
  }
};

// Goes through whole replies, good and bad. Several cases come in pairs that fix a boundary: bad
// JSON before message_stop fails but after it goes unread, and 524288 bytes pass while 524289 do
// not.
TEST_F(InferenceTest, StreamsAndAnswers) {
  // An error event is refused even when text came before it, because the check throws at that
  // line. In the trickling case 1000 bytes at one per 50 ms would take 50 seconds, so the 600 ms
  // total runs out after about a dozen bytes, while no single gap comes near the 400 ms wait.
  const StreamCase cases[] = {
      {"text between other events", sse(kStart + kPing + delta("ZEPHRA_OK") + kPing + kStop), Expect::ok},
      {"no message_start", sse(delta("hi") + kStop), Expect::ok, 0, kModel},
      {"message_start without a model",
       sse("data: {\"type\": \"message_start\", \"message\": {}}\n" + delta("a") + kStop), Expect::ok, 0,
       kModel},
      {"data lines without a space",
       sse("data:{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
           "\"text\":\"x\"}}\r\ndata:{\"type\":\"message_stop\"}"),
       Expect::ok, 0, kModel},
      {"only empty text", sse(kStart + delta("") + delta("") + kStop), Expect::no_text},
      {"text of another delta type",
       sse(kStart +
           "data: {\"type\": \"content_block_delta\", \"delta\": {\"type\": \"input_json_delta\", \"text\": "
           "\"x\"}}\n" +
           kStop),
       Expect::no_text},
      {"text, then the end without message_stop", sse(kStart + delta("ZEPHRA_OK")), Expect::no_text},
      {"an empty stream", sse(""), Expect::no_text},
      {"an error event after text",
       sse(kStart + delta("ZEPHRA_OK") + "event: error\ndata: {\"type\": \"error\", \"error\": {}}\n\n" +
           kStop),
       Expect::refused},
      {"non-JSON data before message_stop", sse(kStart + delta("a") + "data: {not json\n\n" + kStop),
       Expect::invalid},
      {"non-JSON data after message_stop", sse(kStart + delta("a") + kStop + "data: {not json\n\n"),
       Expect::ok},
      {"a line that is not UTF-8",
       sse(kStart + "data: {\"type\": \"ping\", \"x\": \"\xC3\x28\"}\n" + delta("a") + kStop),
       Expect::invalid},
      {"an event that is not an object", sse(kStart + "data: [1, 2]\n" + delta("a") + kStop),
       Expect::invalid},
      {"a delta that is not an object",
       sse(kStart + "data: {\"type\": \"content_block_delta\", \"delta\": \"x\"}\n" + kStop),
       Expect::invalid},
      {"content type in capitals with a charset",
       sse(kStart + delta("a") + kStop, "Text/Event-Stream; Charset=UTF-8"), Expect::ok},
      {"a JSON answer", sse("{\"type\": \"message\"}", "application/json"), Expect::not_streaming},
      {"exactly 524288 bytes", sse(stream_of_size(524288)), Expect::ok},
      {"one byte more", sse(stream_of_size(524289)), Expect::unfinished},
      {"302",
       Fault{.status = 302, .body = "", .headers = {{"Location", sim_.legacy_root() + "/v1/messages"}}},
       Expect::http, 302},
      {"429", Fault{.status = 429}, Expect::http, 429},
      {"500", Fault{.status = 500}, Expect::http, 500},
      {"401", Fault{.status = 401}, Expect::key_refused},
      {"403", Fault{.status = 403}, Expect::key_refused},
      // One byte every 50 ms, never a line end: each wait is short, the whole
      // request is not.
      {"a stream that trickles without ever ending a line",
       Fault{.status = 200,
             .body = std::string(1000, 'x'),
             .content_type = "text/event-stream",
             .after = Fault::After::drip,
             .drip_bytes = 1,
             .drip_interval = 50ms},
       Expect::unfinished},
      {"a stream that never ends",
       Fault{.status = 200,
             .body = kStart,
             .content_type = "text/event-stream",
             .after = Fault::After::endless},
       Expect::unfinished},
      {"a stream that falls silent",
       Fault{.status = 200,
             .body = kStart + delta("a"),
             .content_type = "text/event-stream",
             .after = Fault::After::hang},
       Expect::connection},
      {"an answer slower than the wait", Fault{.delay = 1500ms}, Expect::connection},
      {"a connection cut mid-stream",
       Fault{.status = 200,
             .body = kStart + delta("a") + kStop,
             .content_type = "text/event-stream",
             .after = Fault::After::cut,
             .cut_after = 40},
       Expect::connection},
  };
  // The cases share one simulator, and none selects the legacy root, so the count below holds for
  // the whole table and not just for the 302 case.
  for (const auto& c : cases) check(c);
  // The redirect was not followed.
  EXPECT_EQ(sim_.request_count(Root::legacy, sim::MESSAGES_PATH), 0u);
}

TEST_F(InferenceTest, TheSimulatedModelAnswersAndTheRequestHasItsWireForm) {
  // The spaces and newline around the key must be trimmed before it goes into the Authorization
  // header.
  const Json result = verify_inference("  " + kKey + "\n", kModel);
  EXPECT_EQ(result.size(), 4u);
  // Walks the members in order, each ++it stepping to the next, so these lines cannot be
  // rearranged. The order is that of insertion in verify_inference; sorted keys would put
  // duration_ms first.
  auto it = result.begin();
  EXPECT_EQ(it.key(), "ok");
  EXPECT_EQ((++it).key(), "protocol");
  EXPECT_EQ(it.value(), "anthropic-sse");
  EXPECT_EQ((++it).key(), "model");
  EXPECT_EQ(it.value(), kModel);
  EXPECT_EQ((++it).key(), "duration_ms");
  EXPECT_TRUE(it.value().is_number_integer());
  EXPECT_GE(it.value().get<long long>(), 0);

  const auto requests = sim_.requests();
  // An assertion that ends the test, since the lines below index requests[0].
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_TRUE(requests[0].authorization);
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].accept, "text/event-stream");
  EXPECT_EQ(requests[0].anthropic_version, "2023-06-01");
  // Holds the version as a literal, so it has to be changed together with ZEPHRA_VERSION.
  EXPECT_EQ(requests[0].user_agent, "Zephra-Desktop/2.4.5");
  // Compared byte for byte: member order and the spaces after colons and commas are part of what
  // is checked.
  EXPECT_EQ(requests[0].body,
            "{\"model\": \"claude-sonnet-5[1m]\", \"max_tokens\": 64, \"stream\": true, \"messages\": "
            "[{\"role\": \"user\", \"content\": \"Responda apenas ZEPHRA_OK.\"}]}");
  EXPECT_EQ(inference_request_body("modelo-ação-😀"),
            "{\"model\": \"modelo-a\\u00e7\\u00e3o-\\ud83d\\ude00\", \"max_tokens\": 64, \"stream\": true, "
            "\"messages\": [{\"role\": \"user\", \"content\": \"Responda apenas ZEPHRA_OK.\"}]}");
}

TEST_F(InferenceTest, KeysTheSimulatorRefusesOrBreaks) {
  // The simulator picks its behaviour from the key here; no fault is installed.
  sim::expect_failure<InvalidKeyError>([] { verify_inference("zp_test_noinference", kModel); }, kKeyRefused,
                                       "zp_test_noinference");
  sim::expect_failure<InvalidKeyError>([] { verify_inference("zp_test_noclaude", kModel); }, kKeyRefused,
                                       "zp_test_noclaude");
  // The inner handler makes a NetworkError fail the test outright, as EXPECT_THROW alone would
  // accept it if it derives from ZephraEngineError.
  EXPECT_THROW(
      {
        try {
          verify_inference("zp_test_streamerror", kModel);
        } catch (const NetworkError&) {
          FAIL();
        }
      },
      ZephraEngineError);
  // normalize_key rejects this one, so the text asks for a complete key and does not speak of a
  // refusal by the gateway.
  sim::expect_failure<InvalidKeyError>(
      [] { verify_inference("zp_bad", kModel); },
      "Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.", "zp_bad");
  // One request for each of the three keys that passed normalize_key.
  EXPECT_EQ(sim_.requests().size(), 3u);  // the malformed key was never sent
}

TEST_F(InferenceTest, TrustsTheSystemStoreAloneAndUsesTheSelectedRoot) {
  auto endpoints = gateway_.endpoints();
  // Replaces the system store with a CA that did not sign the simulator's certificate. The call
  // can then succeed only by consulting some other store, which Trust::system_only must rule out.
  endpoints.system_ca_file =
      sim::write_unrelated_ca(user_.root());  // the sim CA stays in the Mozilla set only
  gateway_.configure(endpoints);
  sim::expect_failure<NetworkError>([] { verify_inference(kKey, kModel); }, kConnection, kKey);
  // The TLS handshake failed, so no HTTP request, and with it no key, reached the server.
  EXPECT_TRUE(sim_.requests().empty());

  // Puts the working system store back; without this the next call would fail in the same way.
  gateway_.configure(sim::ScopedSimulatedGateway::endpoints_for(sim_));
  select_root(sim_.legacy_root());
  EXPECT_EQ(verify_inference(kKey, kModel)["ok"], true);
  // The two counts together show that the selected root got the request and that the primary was
  // not tried as well.
  EXPECT_EQ(sim_.request_count(Root::legacy, sim::MESSAGES_PATH), 1u);
  EXPECT_EQ(sim_.request_count(Root::primary, sim::MESSAGES_PATH), 0u);
}

// Calls on_data_line directly, with no server, to fix how single odd lines are treated.
TEST(StreamCheck, LeftToUsChoicesOnOddEvents) {
  struct Case {
    const char* line;
    // When this is set, the three fields after it are not compared.
    bool throws;
    bool text;
    bool stop;
    const char* model;
  };
  // Some near neighbours differ: a null message is ignored but the number 5 throws, and a text of
  // 0 does not count as text while [1] does. Spaces before "data:" and a missing line end are
  // accepted. An empty payload throws because it is not JSON, and a bare 5 because it is not an
  // object.
  const Case cases[] = {
      {"event: content_block_delta\n", false, false, false, "req"},
      {": comment\n", false, false, false, "req"},
      {"   data: {\"type\": \"message_stop\"}  \r\n", false, false, true, "req"},
      {"data:   {\"type\": \"message_start\", \"message\": {\"model\": \"named\"}}", false, false, false,
       "named"},
      {"data: {\"type\": \"message_start\", \"message\": null}", false, false, false, "req"},
      {"data: {\"type\": \"message_start\", \"message\": 5}", true, false, false, "req"},
      {"data: {\"type\": \"content_block_delta\", \"delta\": {\"type\": \"text_delta\", \"text\": 0}}", false,
       false, false, "req"},
      {"data: {\"type\": \"content_block_delta\", \"delta\": {\"type\": \"text_delta\", \"text\": [1]}}",
       false, true, false, "req"},
      {"data: {\"kind\": \"error\"}", false, false, false, "req"},
      {"data: 5", true, false, false, "req"},
      {"data:", true, false, false, "req"},
  };
  for (const auto& c : cases) {
    // A new object for each line, since the flags and the model persist from one line to the next.
    StreamCheck check;
    // Set beforehand as verify_inference does, so "req" in the table means the line left the name
    // alone.
    check.model = "req";
    if (c.throws) {
      EXPECT_THROW(check.on_data_line(c.line, "req"), NetworkError) << c.line;
      continue;
    }
    check.on_data_line(c.line, "req");
    EXPECT_EQ(check.text_seen, c.text) << c.line;
    EXPECT_EQ(check.stopped, c.stop) << c.line;
    EXPECT_EQ(check.model, c.model) << c.line;
  }
}

}  // namespace
}  // namespace zephra
