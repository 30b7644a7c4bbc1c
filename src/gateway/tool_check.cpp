/*
 * Tests a tool's saved configuration by sending one tiny streaming request to its gateway with its
 * own key and model. check_tool_connection first rejects a foreign address, an incomplete key or
 * an empty model name, and only then opens a session. It feeds each "data:" event to a
 * StreamState, which understands both the messages and the responses wire form. The test passes
 * once the stream has shown text and its end event; the result then reports the answering model
 * and the timings. Failures surface as coded errors that name the tool.
 */
#include "gateway/tool_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "core/coded_error.h"
#include "core/constants.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "gateway/endpoints.h"
#include "gateway/http_session.h"
#include "gateway/inference_internal.h"
#include "gateway/texts.h"
#include "gateway/unicode_text.h"

namespace zephra {
namespace {

using Clock = std::chrono::steady_clock;

// Used for the responses form; inference_request_body carries the same sentence in its own
// literal.
constexpr const char* PROMPT = "Responda apenas ZEPHRA_OK.";

// Rounds to the nearest millisecond; in the default rounding mode ties go to the even number, so
// 2.5 ms gives 2 and 3.5 ms gives 4.
long long whole_ms(Clock::duration d) {
  return static_cast<long long>(std::nearbyint(std::chrono::duration<double, std::milli>(d).count()));
}

// Changes A to Z only, whatever the locale, so bytes of multi-byte characters stay as they are.
std::string lower_ascii(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string responses_body(const std::string& model) {
  Json body = Json::object();
  body["model"] = model;
  body["instructions"] = PROMPT;
  // The JSON library turns a braced list of string-keyed pairs into an object; the explicit array
  // calls keep the one-item lists as arrays.
  body["input"] =
      Json::array({Json{{"type", "message"},
                        {"role", "user"},
                        {"content", Json::array({Json{{"type", "input_text"}, {"text", PROMPT}}})}}});
  body["max_output_tokens"] = 16;
  body["stream"] = true;
  body["store"] = false;
  // Escapes non-ASCII characters and replaces invalid UTF-8 instead of throwing, as
  // inference_request_body does for the model name.
  return body.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// What the stream has shown so far, for both wire forms.
struct StreamState {
  // Selects which set of event names on_event understands.
  WireApi wire;
  // Starts as the requested model and is overwritten when the gateway names the one that answers.
  std::string model;
  bool text_seen = false;
  // Set by the end event of the wire form alone, not by the connection closing.
  bool done = false;
  // A reference, so the target must outlive this state; the error texts read the tool and model
  // names from it.
  const ToolCheckTarget& target;

  [[noreturn]] void invalid() const {
    throw Coded<NetworkError>("test_stream", "O gateway respondeu ao teste do " + target.tool_name +
                                                 " com um streaming inválido. Nada foi alterado.");
  }
  [[noreturn]] void refused() const {
    throw Coded<ZephraEngineError>(
        "test_refused", "O gateway recusou a resposta do modelo " + target.model + " no teste do " +
                            target.tool_name + ". Confira o modelo e o seu acesso. Nada foi alterado.");
  }

  // An absent or empty name keeps the earlier one, so a later event without a name does not erase
  // it.
  void take_model(const Json& holder) {
    const Json& named = member_or_null(holder, "model");
    if (named.is_string() && !named.get_ref<const std::string&>().empty()) model = named.get<std::string>();
  }

  // One "data:" payload; true when it was an event.
  void on_event(const Json& event) {
    if (!event.is_object()) invalid();
    const Json& type = member_or_null(event, "type");
    if (!type.is_string()) return;
    const std::string& kind = type.get_ref<const std::string&>();
    // Checked before the two wire forms part, since both treat it as a refusal.
    if (kind == "error") refused();
    if (wire == WireApi::messages) {
      if (kind == "message_start") {
        const Json& message = member_or_null(event, "message");
        if (!message.is_null() && !message.is_object()) invalid();
        take_model(message);
      } else if (kind == "content_block_delta") {
        const Json& delta = member_or_null(event, "delta");
        if (!delta.is_null() && !delta.is_object()) invalid();
        if (member_or_null(delta, "type") == Json("text_delta") && is_set(member_or_null(delta, "text")))
          text_seen = true;
      } else if (kind == "message_stop") {
        done = true;
      }
      // Keeps the messages form away from the responses event names below.
      return;
    }
    // An incomplete response is a refusal as well, even when text has already arrived.
    if (kind == "response.failed" || kind == "response.incomplete") refused();
    // All three may name the model, but only response.completed ends the stream.
    if (kind == "response.created" || kind == "response.in_progress" || kind == "response.completed") {
      const Json& response = member_or_null(event, "response");
      if (!response.is_null() && !response.is_object()) invalid();
      take_model(response);
      if (kind == "response.completed") done = true;
    } else if (kind == "response.output_text.delta") {
      if (is_set(member_or_null(event, "delta"))) text_seen = true;
    } else if (kind == "response.output_text.done") {
      // Text that appears only in the closing event, without earlier deltas, counts too.
      if (is_set(member_or_null(event, "text"))) text_seen = true;
    }
  }
};

std::string trimmed(const std::string& utf8) { return to_utf8(strip_space(to_utf16(utf8))); }

// The configured address as a refusal shows it: scheme and host (port
// included) only, since userinfo, path or query may carry the key. Empty
// when there is no such origin or it still looks like a key.
std::string shown_origin(const std::string& url) {
  // For an https address scheme_end is 5 and host_start is 8; a scheme_end of 0 means that the
  // scheme is empty.
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return {};
  const std::size_t host_start = scheme_end + 3;
  // Without a delimiter find_first_of returns npos, which min turns into the end of the address.
  const std::size_t host_end = std::min(url.find_first_of("/?#\\", host_start), url.size());
  std::string authority = url.substr(host_start, host_end - host_start);
  // The last @ ends the userinfo, which may itself contain one: "a@b@host" leaves "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  const std::string origin = url.substr(0, host_start) + authority;
  // The search uses a lower-case copy, so "ZP_" is caught as well, while the returned origin keeps
  // its spelling.
  if (authority.empty() || lower_ascii(origin).find("zp_") != std::string::npos) return {};
  // Unsigned, so that bytes from 0x80 up compare as large values; spaces, control characters and
  // non-ASCII bytes make the origin unshowable.
  for (unsigned char c : origin)
    if (c < 0x21 || c >= 0x7f) return {};
  return origin;
}

}  // namespace

// Trailing slashes go first to avoid a double one. The responses form expects any version segment
// in the base address already, while the messages form adds /v1 itself.
std::string tool_check_url(const ToolCheckTarget& target) {
  const std::string base = strip_trailing_slashes(target.base_url);
  return target.wire == WireApi::responses ? base + "/responses" : base + "/v1/messages";
}

// The target must stay alive during the call. Address, key and model are checked in that order
// before a session exists, so those three errors mean that nothing was sent.
Json check_tool_connection(const ToolCheckTarget& target) {
  // The key goes only to a gateway root this program knows, as validation's does.
  if (!is_zephra_url(std::string_view(target.base_url))) {
    const std::string origin = shown_origin(target.base_url);
    throw Coded<ZephraEngineError>("test_not_gateway",
                                   "O endereço configurado no " + target.tool_name +
                                       (origin.empty() ? std::string() : " (" + origin + ")") +
                                       " não é do gateway Zephra Ondara; a chave não foi "
                                       "enviada. Conecte a ferramenta de novo.");
  }
  std::string key;
  try {
    key = normalize_key(std::string_view(target.key));
  } catch (const InvalidKeyError&) {
    throw Coded<InvalidKeyError>("test_key_format", "A configuração do " + target.tool_name +
                                                    " não tem uma chave Zephra Ondara completa. Conecte a "
                                                    "ferramenta de novo.");
  }
  if (target.model.empty())
    throw Coded<ZephraEngineError>("not_connected",
                                   "A configuração do " + target.tool_name + " não nomeia um modelo.");

  const GatewayEndpoints endpoints = gateway_endpoints();
  HttpRequest request;
  request.method = "POST";
  request.url = tool_check_url(target);
  if (target.key_as_x_api_key)
    request.headers.emplace_back("x-api-key", key);
  else
    request.headers.emplace_back("Authorization", "Bearer " + key);
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Accept", "text/event-stream");
  if (target.wire == WireApi::messages) request.headers.emplace_back("anthropic-version", "2023-06-01");
  request.headers.emplace_back("User-Agent", std::string(ZEPHRA_USER_AGENT));
  request.body =
      target.wire == WireApi::messages ? inference_request_body(target.model) : responses_body(target.model);

  StreamState state{target.wire, target.model, false, false, target};
  // Taken before the session is made, so connecting and the TLS handshake count in both reported
  // times. The steady clock ignores changes of the system time.
  const auto started = Clock::now();
  std::optional<Clock::time_point> first_event;
  try {
    HttpSession session(Trust::system_and_mozilla);
    // Each wait and the whole exchange are bounded: a trickling server ends too.
    session.open(request, endpoints.inference_wait, endpoints.inference_total);
    const long status = session.status();
    if (status == 401)
      throw Coded<InvalidKeyError>("test_key",
                                   "O gateway recusou a chave gravada no " + target.tool_name +
                                       " (HTTP 401). Confira a validade do acesso ou conecte de novo.");
    if (status == 403)
      throw Coded<InvalidKeyError>(
          "test_refused", "O gateway recusou o acesso do " + target.tool_name + " ao modelo " + target.model +
                              " (HTTP 403). Confira o seu plano e o IP autorizado, ou "
                              "conecte de novo.");
    // Redirects land here too: a 302 is reported as a failed test.
    if (status < 200 || status > 299)
      throw Coded<NetworkError>("test_http", "O gateway respondeu HTTP " + std::to_string(status) +
                                                 " ao teste do " + target.tool_name + ". Nada foi alterado.");
    // Lower-casing and a substring search accept a value such as "Text/Event-Stream;
    // charset=utf-8".
    if (lower_ascii(session.header("Content-Type")).find("text/event-stream") == std::string::npos)
      throw Coded<NetworkError>("test_stream", "O gateway não respondeu em streaming ao teste do " +
                                                   target.tool_name + ". Nada foi alterado.");
    std::size_t total = 0;
    // total is at most the cap whenever the loop returns here, so the limit is at least 1 and the
    // subtraction cannot wrap. The extra 1 lets an oversized stream pass the cap and be noticed
    // below.
    while (auto line = session.read_line(INFERENCE_STREAM_CAP - total + 1)) {
      total += line->size();
      // Too many bytes and too much time are reported alike. Skipped lines count towards the cap
      // as well.
      if (total > INFERENCE_STREAM_CAP || Clock::now() - started > endpoints.inference_total)
        throw Coded<NetworkError>("test_timeout",
                                  "O teste do " + target.tool_name + " não terminou a tempo. Tente de novo.");
      if (!is_valid_utf8(*line)) state.invalid();
      const std::string text = trimmed(*line);
      if (!text.starts_with("data:")) continue;
      // Some servers close an event stream with the chat API's end marker.
      if (trimmed(text.substr(5)) == "[DONE]") break;
      Json event;
      try {
        event = parse_json(trimmed(text.substr(5)));
      } catch (const MalformedDataError&) {
        state.invalid();
      }
      // Any data that parses as JSON counts, whatever its type. It is set before on_event, so a
      // finished stream always has a first event.
      if (!first_event) first_event = Clock::now();
      state.on_event(event);
      // Stops at the end event without waiting for the server to close the connection.
      if (state.done) break;
    }
    session.close();
  } catch (const ConnectionFailure& failure) {
    // Has its own code because the network is not at fault: the TLS or HTTP library did not load.
    if (failure.reason() == ConnectionFailure::Reason::library)
      throw Coded<NetworkError>("missing_library", std::string(texts::LIBRARY_MISSING));
    const std::string code = _connection_code(failure);
    throw Coded<NetworkError>(
        code == "TEMPO" ? "test_timeout" : code == "CERTIFICADO" ? "test_certificate" : "test_network",
        "A conexão de teste do " + target.tool_name + " com o gateway falhou. Código: " + code + ".");
  } catch (const std::system_error&) {
    throw Coded<NetworkError>(
        "test_network", "A conexão de teste do " + target.tool_name + " com o gateway falhou. Código: REDE.");
  }
  // Both are needed: text without an end event is a broken-off answer, and an end event without
  // text is an empty one.
  if (!state.text_seen || !state.done)
    throw Coded<NetworkError>("test_stream", "O gateway não concluiu uma resposta de texto no teste do " +
                                                 target.tool_name + ". Nada foi alterado.");
  const auto ended = Clock::now();
  Json result = Json::object();
  result["wire_api"] = target.wire == WireApi::responses ? "responses" : "messages";
  result["base_url"] = target.base_url;
  result["model"] = state.model;
  result["requested_model"] = target.model;
  // The optional holds a value here, because done is set only by on_event, which runs after
  // first_event is filled.
  result["first_event_ms"] = whole_ms(*first_event - started);
  result["duration_ms"] = whole_ms(ended - started);
  return result;
}

}  // namespace zephra
