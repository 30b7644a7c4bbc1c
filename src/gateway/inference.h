#pragma once
// The live streamed test that proves a model answers through the gateway
// before Claude Desktop is switched to it.
#include <string_view>

#include "core/json.h"

namespace zephra {

// Sends one short streamed messages request to the selected API root and
// checks the event stream. Gives {"ok": true, "protocol": "anthropic-sse",
// "model": ..., "duration_ms": ...}; throws InvalidKeyError, NetworkError or
// ZephraEngineError. Trusts the operating system's store only.
Json verify_inference(std::string_view api_key, std::string_view model_id);

}  // namespace zephra
