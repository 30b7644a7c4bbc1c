#pragma once
// The model list written into Claude Desktop's gateway profile.
#include <string_view>

#include "core/json.h"
#include "gateway/validation.h"  // ModelList

namespace zephra {

// One entry per model, the selected model first (the others keep their
// order): {"name": id, "labelOverride": display name} plus "supports1m" and
// "prefer1m" true for a one-million-token model (an id holding "[1m]" in any
// letter case, or a context size of at least 1000000 — "context_tokens" when
// present, whatever it holds, else "context_length").
Json desktop_models(const ModelList& models, std::string_view selected);

}  // namespace zephra
