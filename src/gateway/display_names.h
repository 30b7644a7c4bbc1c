#pragma once
// The name a user sees for a model. Model ids go to the gateway exactly as it
// gave them; the page, the Codex catalog and the Claude Desktop model list all
// show the name made here, so a model is called the same everywhere.
#include <optional>
#include <string>

#include "core/json.h"

namespace zephra {

// The display name of `model_id`, using the gateway's `supplied` name where
// the id itself is not a recognised Claude id. Never fails.
std::string display_name(const std::string& model_id,
                         const std::optional<std::string>& supplied = std::nullopt);

// display_name of item["id"] with item's "display_name" when set, else its
// "name". A supplied value that is set but not text throws
// std::invalid_argument once it is needed (not a ZephraEngineError: it is an
// unexpected answer, shown with the generic text). An item without a text "id"
// throws std::invalid_argument too.
std::string model_label(const Json& item);

}  // namespace zephra
