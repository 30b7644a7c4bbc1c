#pragma once
// Key validation and the model list: the one place where an access key meets
// the gateway.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zephra {

// ModelEntry objects: the gateway's model object, plus "_codex_metadata" and
// the display "name".
using ModelList = std::vector<Json>;

// Normalises the key, selects the gateway root, confirms the access and reads
// the model list, falling back from one root to the other. Never empty.
// Throws InvalidKeyError or NetworkError (texts never hold the key); replaces
// the process-wide selected root.
ModelList validate_zephra_key(std::string_view api_key);

// The models `tool` can use (Claude models for the Claude tools, all for
// Codex). Never empty; throws ZephraEngineError.
ModelList models_for_tool(const ModelList& models, std::string_view tool);

// The proposed model id: the first "sonnet" for the Claude tools, else
// "gpt-6-astra[1m]", else the first model. `models` must not be empty.
std::string default_model_for(const ModelList& models, std::string_view tool);

struct CheckedModels {
  std::string key;   // the normalised key
  ModelList models;  // models_for_tool of the fresh validation
};

// Validates key and model again right before a configurator writes.
CheckedModels _checked_models(std::string_view api_key, std::string_view selected_model,
                              std::string_view tool);

}  // namespace zephra
