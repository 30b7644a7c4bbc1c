#pragma once
// One entry point per page action: connect a tool, or switch it between the
// gateway ("api") and its vendor account ("account").
#include <string_view>

#include "core/json.h"

namespace zephra {

inline constexpr std::string_view UNKNOWN_MODE_TEXT = "Modo de conexão desconhecido.";

// Runs the tool's configurator and returns its details record unchanged.
Json configure_tool(std::string_view tool, std::string_view api_key, std::string_view selected_model);

// "api": reconnects with the remembered key and model (for Codex also the key
// and model still in its file), or answers {"needs_key": true, "tool", "mode"}.
// "account": the tool's return to the account. "previous": back to the other
// provider the tool used before its first connection (connections/previous.h).
Json switch_mode(std::string_view tool, std::string_view mode);

}  // namespace zephra
