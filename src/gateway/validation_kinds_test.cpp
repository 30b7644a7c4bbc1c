// Every failure of a key validation carries the kind that says who failed and
// why (the page's title, the CLI's --json "code"), beside the exact text: the
// key's form, the gateway's refusals, what the gateway answered (badly), a
// certificate, the network, a library that cannot be loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/coded_error.h"
#include "core/errors.h"
#include "gateway/endpoints.h"
#include "gateway/validation.h"
#include "sim/sim_fixture.h"
#include "sim/test_support.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::Root;

// Shared start of the connection failures. A row adds the step codes and a final period, so the
// whole message is compared, as in kConnect + "SERVIDOR/TEMPO.".
const std::string kConnect = "Não foi possível conectar à Zephra. Confira sua rede e tente novamente. Código: ";

struct Failed {
  std::string kind;  // "" when the failure carries no kind
  std::string text;
  bool network_error = false;
  bool invalid_key_error = false;
};

// Runs the action and flattens whatever it throws into plain values, so a row can be compared
// field by field. When nothing is thrown the text becomes a marker that no test here expects, so a
// missing failure shows up as a text mismatch. Only std::exception types are caught; anything else
// escapes to gtest.
Failed failure_of(const std::function<void()>& action) {
  Failed f;
  try {
    action();
    f.text = "(nothing thrown)";
  } catch (const std::exception& e) {
    f.text = e.what();
    // dynamic_cast reaches FailureCode from the std::exception reference even if the two are
    // unrelated bases of the thrown type. An exception without it leaves the kind "".
    if (const auto* coded = dynamic_cast<const FailureCode*>(&e)) f.kind = coded->code();
    f.network_error = dynamic_cast<const NetworkError*>(&e) != nullptr;
    f.invalid_key_error = dynamic_cast<const InvalidKeyError*>(&e) != nullptr;
  }
  return f;
}

Fault answer(int status, std::string body) { return Fault{.status = status, .body = std::move(body)}; }

class ValidationKindsTest : public ::testing::Test {
 protected:
  testing::TempUser user_;
  sim::ScopedSimulatedGateway gateway_;
  // Bound from gateway_, so it must stay declared after it: members are initialised in declaration
  // order.
  sim::GatewaySimulator& sim_ = gateway_.sim();

  void SetUp() override {
    auto endpoints = gateway_.endpoints();
    // Both time-outs are well under the 1200 ms delay of the silent faults, so the client gives up
    // before the simulator answers.
    endpoints.marker_timeout = 400ms;
    endpoints.request_timeout = 400ms;
    gateway_.configure(endpoints);
  }
};

TEST_F(ValidationKindsTest, EachFailureNamesWhoFailed) {
  // Balanced brackets, 300 levels deep: the JSON is well formed, so nesting depth is the one
  // reason left to refuse it.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Row {
    std::string name;
    std::string key;
    // Set on both roots, so that the second root cannot rescue the validation and hide the failure
    // under test. Left empty, the key's own text decides how the simulator answers.
    std::vector<std::pair<std::string, Fault>> on_both_roots;  // path → fault
    std::string kind;
    std::string text;
    bool invalid_key = false;  // an InvalidKeyError (else a NetworkError)
  };
  // Rows that leave out the last field expect a NetworkError. The 401 with KEY_REQUIRED shares the
  // kind "invalid_key" with a refused key but keeps its own text, so kind and text are checked
  // separately.
  const Row rows[] = {
      {"refused key", "zp_test_invalid", {}, "invalid_key",
       "A chave foi recusada ou está desativada. Confira se foi copiada por completo.", true},
      {"no key", "zp_test_a", {{sim::ACCESS_PATH, answer(401, R"({"code": "KEY_REQUIRED"})")}}, "invalid_key",
       "Cole sua chave Zephra Ondara completa.", true},
      {"expired key", "zp_test_expired", {}, "key_expired",
       "O período desta chave terminou. Confira a validade do seu acesso.", true},
      {"quota", "zp_live_quota", {}, "quota_exceeded", "O limite de uso desta chave foi atingido. Fale com o suporte.",
       true},
      {"this network", "zp_live_iprestricted", {}, "ip_restricted",
       "Esta rede não está autorizada para a chave. Use Redefinir meu IP no site ou fale com o suporte.", true},
      {"rate limited", "zp_test_ratelimit", {}, "rate_limited",
       "Muitas tentativas. Aguarde alguns instantes e tente novamente."},
      {"no models", "zp_test_nomodels", {}, "no_models",
       "Seu acesso não retornou modelos disponíveis. Confira seu plano pelo site Zephra."},
      {"an unknown refusal code", "zp_test_unknowncode", {}, "gateway_error", kConnect + "SERVIDOR."},
      {"a server error", "zp_test_a", {{sim::MODELS_PATH, answer(503, "{}")}}, "gateway_error",
       kConnect + "SERVIDOR."},
      {"malformed JSON", "zp_test_a", {{sim::MODELS_PATH, answer(200, R"({"data": [)")}}, "gateway_answer",
       kConnect + "RESPOSTA."},
      {"nested too deeply", "zp_test_a", {{sim::MODELS_PATH, answer(200, R"({"data": )" + deep + "}")}},
       "gateway_answer", kConnect + "RESPOSTA."},
      {"not UTF-8", "zp_test_a", {{sim::MODELS_PATH, answer(200, "{\"data\": [{\"id\": \"m\xff\"}]}")}},
       "gateway_answer", kConnect + "RESPOSTA."},
      {"access not confirmed", "zp_test_a", {{sim::ACCESS_PATH, answer(200, R"({"ok": 1})")}}, "gateway_answer",
       kConnect + "RESPOSTA."},
      {"a list that is not an array", "zp_test_a", {{sim::MODELS_PATH, answer(200, R"({"data": null})")}},
       "gateway_answer", "A API retornou um catálogo inválido."},
      {"nothing answers in time", "zp_test_a", {{"*", Fault{.delay = 1200ms}}}, "network", kConnect + "TEMPO."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The simulator lives for the whole test, so a fault from the row before would otherwise leak
    // into this one.
    sim_.clear_faults();
    for (const auto& [path, fault] : row.on_both_roots) {
      sim_.set_fault(Root::primary, path, fault);
      sim_.set_fault(Root::legacy, path, fault);
    }
    const Failed f = failure_of([&] { validate_zephra_key(row.key); });
    EXPECT_EQ(f.kind, row.kind);
    EXPECT_EQ(f.text, row.text);
    EXPECT_EQ(f.invalid_key_error, row.invalid_key);
    // With the line above, this demands exactly one of the two exception types, never both or
    // neither.
    EXPECT_EQ(f.network_error, !row.invalid_key);
  }
}

// One root answered with an error, the other not at all: the gateway answered,
// so the network is not what failed.
TEST_F(ValidationKindsTest, AnAnswerFromEitherRootOutweighsASilentOne) {
  // An unknown code in a 403 does not end the walk, so the legacy root is still asked. The text
  // then lists both outcomes in walk order, SERVIDOR/TEMPO, while the kind comes from the root
  // that answered.
  sim_.set_fault(Root::primary, sim::ACCESS_PATH, answer(403, R"({"code": "SOMETHING"})"));
  sim_.set_fault(Root::legacy, "*", Fault{.delay = 1200ms});
  const Failed f = failure_of([] { validate_zephra_key("zp_test_a"); });
  EXPECT_EQ(f.kind, "gateway_error");
  EXPECT_EQ(f.text, kConnect + "SERVIDOR/TEMPO.");
}

TEST_F(ValidationKindsTest, ARefusedCertificateIsNotTheNetwork) {
  auto endpoints = gateway_.endpoints();
  // A certificate authority that did not sign the simulator's certificate. The bundle, the system
  // file and the system directory are all changed, because any one store still holding the real
  // issuer would let the handshake succeed.
  const auto unrelated = sim::write_unrelated_ca(user_.root());
  endpoints.mozilla_roots_pem = unrelated;
  endpoints.system_ca_file = unrelated;
  endpoints.system_ca_dir.reset();
  gateway_.configure(endpoints);
  const Failed f = failure_of([] { validate_zephra_key("zp_test_a"); });
  EXPECT_EQ(f.kind, "certificate");
  EXPECT_EQ(f.text, kConnect + "CERTIFICADO.");
}

TEST_F(ValidationKindsTest, TheModelChecksNameTheirKinds) {
  // Validation itself is meant to succeed here; the failure comes from the later choice of models
  // for the tool. Both calls sit in one action, and the kind shows which of them threw.
  const Failed no_claude = failure_of([] { models_for_tool(validate_zephra_key("zp_test_noclaude"), "claude-code"); });
  EXPECT_EQ(no_claude.kind, "no_claude_models");
  const Failed unknown = failure_of([] { _checked_models("zp_test_a", "GPT-6-ASTRA[1m]", "codex"); });
  EXPECT_EQ(unknown.kind, "model_unavailable");
  EXPECT_EQ(unknown.text, "O modelo selecionado não está disponível neste acesso. Valide a chave novamente.");
}

}  // namespace
}  // namespace zephra
