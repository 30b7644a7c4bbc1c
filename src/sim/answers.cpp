/*
 * Builds the simulated gateway's answers from a request and an AnswerContext, keeping no state
 * between calls. normal_answer picks the route by method and path; routes that need a key pass the
 * credential through judge_key first and turn a verdict other than 200 into the answer. The two
 * inference routes then parse the body, check the model against the verdict, and reply with JSON
 * or an event stream. marker_body builds the deployment marker, intact or altered in a chosen way.
 */
#include "sim/answers.h"

#include "core/json.h"
#include "sim/model_catalog.h"
#include "sim/streams.h"

namespace zephra::sim {
namespace {

constexpr const char* kEventStream = "text/event-stream; charset=utf-8";

Answer json_answer(int status, const Json& body) {
  return Answer{status, body.dump(), "application/json", {}};
}

// Authorization wins when both headers are present. An x-api-key value is given the Bearer prefix
// so that judge_key sees one form for both; with neither header it receives nullopt.
std::optional<std::string> credential(const httplib::Request& req) {
  if (req.has_header("Authorization")) return req.get_header_value("Authorization");
  // Anthropic clients may send the key as x-api-key instead.
  if (req.has_header("x-api-key")) return "Bearer " + req.get_header_value("x-api-key");
  return std::nullopt;
}

Answer anthropic_error(int status, const char* type, const std::string& message) {
  return json_answer(status, Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}});
}

// The Messages routes need Anthropic's typed error object, while the other callers get the plain
// refusal body. A status other than 429 or 401 is reported as permission_error.
Answer refused(const KeyVerdict& verdict, bool anthropic_form) {
  if (!anthropic_form) return json_answer(verdict.status, refusal_body(verdict));
  const char* type = verdict.status == 429   ? "rate_limit_error"
                     : verdict.status == 401 ? "authentication_error"
                                             : "permission_error";
  return anthropic_error(verdict.status, type,
                         "Access refused by the simulated gateway (" + verdict.code + ").");
}

Answer messages(const AnswerContext& context, const httplib::Request& req) {
  const KeyVerdict verdict = judge_key(credential(req));
  if (verdict.status != 200) return refused(verdict, true);
  Json body;
  try {
    body = parse_json(req.body);
  } catch (const std::exception&) {
    return anthropic_error(400, "invalid_request_error", "The request body is not JSON.");
  }
  // A missing or non-string model becomes an empty id and is left to the offers_model check,
  // rather than being an error of its own.
  const Json& model = member_or_null(body, "model");
  std::string model_id = model.is_string() ? model.get<std::string>() : std::string();
  // Claude Code sends a "[1m]" model by its base id (asking for the long
  // context in a beta header only for models it knows); the gateway serves
  // the "[1m]" model then.
  if (!offers_model(verdict, model_id, context.model_list) &&
      offers_model(verdict, model_id + "[1m]", context.model_list))
    model_id += "[1m]";
  // This check must follow the suffix step, which may have changed model_id. A key can pass
  // judge_key and still be refused inference; it then gets the same 403 as for a model that is not
  // offered.
  if (verdict.inference_refused || !offers_model(verdict, model_id, context.model_list))
    return anthropic_error(403, "permission_error", "This key may not use the requested model.");
  const std::string text = answer_text(body);
  // Only the JSON boolean true selects streaming: a missing member, the string "true" or the
  // number 1 gets the plain answer.
  if (member_or_null(body, "stream") == Json(true))
    return Answer{200, messages_stream(model_id, text, verdict.stream_error), kEventStream, {}};
  return json_answer(200, messages_answer(model_id, text));
}

// Takes the same steps as messages(), but errors carry just an `error.message` object, the model
// id must match without the "[1m]" fallback, and the verdict's inference_refused and stream_error
// play no part.
Answer responses(const AnswerContext& context, const httplib::Request& req) {
  const KeyVerdict verdict = judge_key(credential(req));
  if (verdict.status != 200) return json_answer(verdict.status, refusal_body(verdict));
  Json body;
  try {
    body = parse_json(req.body);
  } catch (const std::exception&) {
    return json_answer(400, Json{{"error", {{"message", "The request body is not JSON."}}}});
  }
  const Json& model = member_or_null(body, "model");
  const std::string model_id = model.is_string() ? model.get<std::string>() : std::string();
  if (!offers_model(verdict, model_id, context.model_list))
    return json_answer(403, Json{{"error", {{"message", "This key may not use the requested model."}}}});
  const std::string text = answer_text(body);
  if (member_or_null(body, "stream") == Json(true))
    return Answer{200, responses_stream(model_id, text), kEventStream, {}};
  return json_answer(
      200,
      Json{{"id", "resp_sim"},
           {"object", "response"},
           {"status", "completed"},
           {"model", model_id},
           {"output",
            Json::array({Json{{"type", "message"},
                              {"role", "assistant"},
                              {"content", Json::array({Json{{"type", "output_text"}, {"text", text}}})}}})}});
}

}  // namespace

// Cases that edit the `marker` object break out to the shared dump at the end; those that change
// the text around it return their own string.
std::string marker_body(const AnswerContext& context, MarkerKind kind) {
  Json marker = {{"deployment", context.deployment_id}, {"api_base", context.primary_root}};
  switch (kind) {
    case MarkerKind::valid:
      break;
    case MarkerKind::api_base_slash:
      marker["api_base"] = context.primary_root + "/";
      break;
    case MarkerKind::deployment_typo: {
      std::string typo = context.deployment_id;
      // The last character is certain to change: "abc" becomes "abx", and an id already ending in
      // "x" ends in "y" instead. An empty id has no character to change and stays as it is.
      if (!typo.empty()) typo.back() = typo.back() == 'x' ? 'y' : 'x';
      marker["deployment"] = typo;
      break;
    }
    case MarkerKind::missing_api_base:
      marker.erase("api_base");
      break;
    case MarkerKind::with_bom:
      return "\xEF\xBB\xBF" + marker.dump();
    case MarkerKind::oversized: {
      // Valid JSON, but its closing brace lies past the first 4096 bytes.
      std::string text = marker.dump();
      // size() - 1 is the index of the closing brace. Spaces before it are legal JSON, so the
      // content is the same and only the length differs.
      text.insert(text.size() - 1, std::string(4200, ' '));
      return text;
    }
    case MarkerKind::not_object:
      return Json::array({marker}).dump();
  }
  return marker.dump();
}

// Method and path must match exactly, so a POST to a GET route or an added trailing slash ends in
// the 404 at the bottom.
Answer normal_answer(const AnswerContext& context, const httplib::Request& req) {
  if (req.method == "GET" && req.path == MARKER_PATH)
    return Answer{200, marker_body(context, MarkerKind::valid), "application/json", {}};
  if (req.method == "GET" && (req.path == ACCESS_PATH || req.path == MODELS_PATH)) {
    const KeyVerdict verdict = judge_key(credential(req));
    if (verdict.status != 200) return refused(verdict, false);
    if (req.path == ACCESS_PATH)
      return json_answer(200, Json{{"ok", true}, {"plan", "pro"}, {"message", "Acesso confirmado."}});
    // A list given to the simulator goes out as written: odd numbers and
    // spellings reach the program as the file has them.
    if (context.model_list_text != nullptr && !verdict.no_models)
      return Answer{200, *context.model_list_text, "application/json", {}};
    // Reached with the built-in list, and also when the verdict says no_models: the given text is
    // then passed over so that model_list can apply the verdict.
    return json_answer(200, model_list(verdict, context.model_list));
  }
  if (req.method == "POST" && req.path == MESSAGES_PATH) return messages(context, req);
  if (req.method == "POST" && req.path == "/v1/messages/count_tokens") {
    const KeyVerdict verdict = judge_key(credential(req));
    if (verdict.status != 200) return refused(verdict, true);
    // The count is fixed and the body is never parsed, so even a malformed one gets 200.
    return json_answer(200, Json{{"input_tokens", 12}});
  }
  if (req.method == "POST" && req.path == RESPONSES_PATH) return responses(context, req);
  if (req.method == "GET" && req.path == "/")
    return json_answer(200, Json{{"service", "zephra-gateway-sim"}});
  return json_answer(404, Json{{"error", "not found"}});
}

}  // namespace zephra::sim
