// Reading the inference check's event stream, one line at a time.
#include "core/coded_error.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "gateway/inference_internal.h"
#include "gateway/texts.h"
#include "gateway/unicode_text.h"

namespace zephra {
namespace {

// strip_space works on UTF-16, hence the conversion there and back.
std::string trimmed(const std::string& utf8) { return to_utf8(strip_space(to_utf16(utf8))); }

[[noreturn]] void invalid_stream() {
  throw Coded<NetworkError>("gateway_answer", std::string(texts::INFERENCE_INVALID_STREAM));
}

}  // namespace

// The fixed parts are written out by hand; the model name alone goes through the JSON writer,
// which quotes it and escapes what would break the string: a"b becomes "a\"b". Bytes that are not
// UTF-8 are replaced instead of throwing.
std::string inference_request_body(std::string_view model_id) {
  // The compact form with ", " and ": " and every non-ASCII character escaped.
  const std::string model = Json(std::string(model_id)).dump(-1, ' ', true, Json::error_handler_t::replace);
  return "{\"model\": " + model +
         ", \"max_tokens\": 64, \"stream\": true, \"messages\": [{\"role\": \"user\", \"content\": "
         "\"Responda apenas ZEPHRA_OK.\"}]}";
}

// Call it for each line in stream order: model, text_seen and stopped build up across calls. Lines
// without the "data:" prefix, such as blank or "event:" lines, change nothing, but they must still
// be valid UTF-8.
void StreamCheck::on_data_line(const std::string& line, std::string_view requested_model) {
  if (!is_valid_utf8(line)) invalid_stream();
  const std::string text = trimmed(line);
  if (!text.starts_with("data:")) return;
  Json event;
  try {
    // Skips the five characters of "data:". An end marker such as [DONE] is not JSON, so here it
    // counts as an invalid stream.
    event = parse_json(trimmed(text.substr(5)));
  } catch (const MalformedDataError&) {
    invalid_stream();
  }
  // Events are objects, and so are their "message" and "delta" members.
  if (!event.is_object()) invalid_stream();
  const Json& type = member_or_null(event, "type");
  if (!type.is_string()) return;
  const std::string& kind = type.get_ref<const std::string&>();
  if (kind == "error") throw Coded<ZephraEngineError>("model_refused", std::string(texts::INFERENCE_REFUSED));
  if (kind == "message_start") {
    const Json& message = member_or_null(event, "message");
    // An absent or null message is accepted and falls back to the requested model; any other
    // non-object is refused.
    if (!message.is_null() && !message.is_object()) invalid_stream();
    const Json& named = member_or_null(message, "model");
    model = named.is_string() && !named.get_ref<const std::string&>().empty() ? named.get<std::string>()
                                                                              : std::string(requested_model);
  } else if (kind == "content_block_delta") {
    const Json& delta = member_or_null(event, "delta");
    if (!delta.is_null() && !delta.is_object()) invalid_stream();
    // Other delta types leave text_seen as it is, and nothing here sets it back to false.
    if (member_or_null(delta, "type") == Json("text_delta") && is_set(member_or_null(delta, "text")))
      text_seen = true;
  } else if (kind == "message_stop") {
    stopped = true;
  }
}

}  // namespace zephra
