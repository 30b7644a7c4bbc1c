#pragma once
// Claude Code: its user settings.json gets an "env" block and a root "model"
// that send the tool to the gateway with the user's key. Every other member,
// at every level, stays as it was and where it was.
#include <string_view>

#include "core/json.h"
#include "memory/capture.h"  // CLAUDE_ENV_KEYS: the eight "env" members we own

namespace zephra {

inline constexpr std::string_view CLAUDE_CODE_ENV_INVALID_TEXT =
    "O campo env da configuração do Claude Code é inválido. O arquivo foi preservado.";

// Validates key and model with the gateway, remembers the connection (and the
// first time the user's own values), then rewrites settings.json (backup
// first, atomic write). Returns the details record:
//   {"ok", "tool", "provider", "model", "models_count", "config_path", "backup_path"}
Json configure_claude_code(std::string_view api_key, std::string_view selected_model);

// The settings with the eight env members and "model" set: existing members
// keep their places, missing ones are added after them in CLAUDE_ENV_KEYS
// order. `settings` must hold no "env" or an object "env".
Json claude_code_settings(Json settings, std::string_view base_url, std::string_view key,
                          std::string_view model);

}  // namespace zephra
