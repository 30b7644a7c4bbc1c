/*
 * Posts a small streamed messages request to the selected API root and decides from the reply
 * whether the model really answers. Status and content type are checked before the body; then
 * lines are fed one at a time to a StreamCheck, which collects the model name, whether text
 * arrived and whether the stream ended properly. Size and time are bounded throughout, and
 * transport failures are turned into the error types and texts callers expect.
 */
#include "gateway/inference.h"

#include <cmath>
#include <system_error>

#include "core/constants.h"
#include "core/errors.h"
#include "core/gateway_roots.h"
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

// Changes A to Z alone, whatever the locale; other bytes, including those of UTF-8 sequences, pass
// unchanged.
std::string lower_ascii(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

Json verify_inference(std::string_view api_key, std::string_view model_id) {
  // Done before a request exists, so a malformed key throws without anything being sent.
  const std::string key = normalize_key(api_key);
  const GatewayEndpoints endpoints = gateway_endpoints();
  const auto started = Clock::now();

  HttpRequest request;
  request.method = "POST";
  request.url = selected_root().api_v1 + "/messages";
  request.headers = {{"Authorization", "Bearer " + key},
                     {"Content-Type", "application/json"},
                     {"Accept", "text/event-stream"},
                     {"anthropic-version", "2023-06-01"},
                     {"User-Agent", "Zephra-Desktop/" + std::string(ZEPHRA_VERSION)}};
  request.body = inference_request_body(model_id);

  StreamCheck check;
  // Stands as the answer's model unless message_start names another.
  check.model = std::string(model_id);
  try {
    HttpSession session(Trust::system_only);
    session.open(request, endpoints.inference_wait, endpoints.inference_total);
    const long status = session.status();
    if (status == 401 || status == 403) throw InvalidKeyError(std::string(texts::INFERENCE_KEY_REFUSED));
    if (status < 200 || status > 299)
      throw NetworkError(std::string(texts::INFERENCE_HTTP_PREFIX) + std::to_string(status) +
                         std::string(texts::INFERENCE_HTTP_SUFFIX));
    // A substring search on the lowered value, because parameters such as a charset may follow the
    // type.
    if (lower_ascii(session.header("Content-Type")).find("text/event-stream") == std::string::npos)
      throw ZephraEngineError(std::string(texts::INFERENCE_NOT_STREAMING));

    std::size_t total = 0;
    // A line is never kept longer than what would bring the total past the cap.
    while (auto line = session.read_line(INFERENCE_STREAM_CAP - total + 1)) {
      // The total never exceeds the cap when the loop comes round, so the limit passed to
      // read_line cannot wrap below zero: it is 524289 at first and 1 once exactly 524288 bytes
      // are in. The clock is read for each line too, which ends a stream that keeps sending short
      // lines.
      total += line->size();
      if (total > INFERENCE_STREAM_CAP || Clock::now() - started > endpoints.inference_total)
        throw ZephraEngineError(std::string(texts::INFERENCE_UNFINISHED));
      check.on_data_line(*line, model_id);
      if (check.stopped) break;  // nothing after message_stop is read
    }
    session.close();
  } catch (const ConnectionFailure& failure) {
    // The whole-request bound ran out (a server trickling bytes): the same
    // text as a stream that goes on too long.
    if (failure.reason() == ConnectionFailure::Reason::timeout && Clock::now() - started >= endpoints.inference_total)
      throw ZephraEngineError(std::string(texts::INFERENCE_UNFINISHED));
    throw NetworkError(std::string(texts::INFERENCE_CONNECTION_FAILED));
  } catch (const std::system_error&) {
    throw NetworkError(std::string(texts::INFERENCE_CONNECTION_FAILED));
  }
  // Reached also when the stream simply ends, so text without message_stop fails just as
  // message_stop without text does.
  if (!check.text_seen || !check.stopped) throw NetworkError(std::string(texts::INFERENCE_NO_TEXT));

  const double elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  return Json{{"ok", true},
              {"protocol", "anthropic-sse"},
              {"model", check.model},
              {"duration_ms", static_cast<long long>(std::nearbyint(elapsed_ms))}};  // halves to even
}

}  // namespace zephra
