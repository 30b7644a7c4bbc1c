#pragma once
// What the simulated gateway offers: the model list with Codex metadata, and
// the rules that pick a behaviour from the access key (see README.md).
#include <optional>
#include <string>

#include "core/json.h"

namespace zephra::sim {

// How the gateway treats a key, derived from words inside it.
struct KeyVerdict {
  int status = 200;                // 200, 401, 403 or 429
  std::string code;                // refusal code when status is 401/403
  bool claude = true;              // offers Claude models
  bool gpt = true;                 // offers GPT and other models
  bool no_models = false;          // an empty list
  bool only_models_array = false;  // answer without "data"
  bool inference_refused = false;  // /v1/messages answers 403
  bool stream_error = false;       // the stream carries an "error" event
  bool odd_metadata = false;       // Codex metadata with null, wrong-typed and unknown values
};

// `authorization` is the Authorization header, absent when not sent.
KeyVerdict judge_key(const std::optional<std::string>& authorization);

// The refusal body for a verdict: {"ok": false, "code": ..., "message": ...}.
Json refusal_body(const KeyVerdict& verdict);

// The model list answer for a verdict: {"object": "list", "data": [...], "models": [...]}.
// `replacement`, when given, is answered instead of the built-in list.
Json model_list(const KeyVerdict& verdict, const Json* replacement = nullptr);

// True when `model` is offered to the key: one of the built-in models, or an
// id ("data") or slug ("models") of `replacement` when given.
bool offers_model(const KeyVerdict& verdict, const std::string& model, const Json* replacement = nullptr);

// Codex metadata spoiled the way a careless gateway might: every member a
// catalog copies holds null (`variant` 0), a value of the wrong type (1) or
// an unknown or out-of-range value (2); reasoning levels, defaults and
// context sizes are spoiled too. "slug" is kept.
Json odd_metadata(const Json& metadata, int variant);

}  // namespace zephra::sim
