#pragma once
// The streamed answers of the simulated gateway: Anthropic Messages events and
// OpenAI Responses events, as server-sent-event text.
#include <string>

#include "core/json.h"

namespace zephra::sim {

// The text the simulated model answers to `request` (a messages or responses
// request body): "ZEPHRA_OK" when the prompt asks for it, a short sentence otherwise.
std::string answer_text(const Json& request);

// A complete Anthropic Messages event stream naming `model`, ending with
// "message_stop". `with_error` puts an "error" event after the text.
std::string messages_stream(const std::string& model, const std::string& text, bool with_error = false);
// The non-streamed Messages answer.
Json messages_answer(const std::string& model, const std::string& text);

// A complete OpenAI Responses event stream ending with "response.completed".
std::string responses_stream(const std::string& model, const std::string& text);

// One server-sent event.
std::string sse_event(const std::string& event, const Json& data);

}  // namespace zephra::sim
