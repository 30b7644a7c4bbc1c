#pragma once
// Where each tool's requests go now: the gateway ("api"), the vendor's own
// account ("account") or another provider ("other"), read from the tool's own
// files and its protected record. Reads only; never writes.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "toml/plain.h"

namespace zephra {

inline constexpr std::string_view CLAUDE_TERMINAL_ENV_INVALID_TEXT = "O campo env do Claude terminal está inválido.";

// {"tool", "mode", "model", "has_saved_connection", "needs_repair"}.
Json connection_status(std::string_view tool);

// What needs repair in the tool's configuration, in words for the user ("o
// catálogo de modelos … falta ou seria recusado pelo Codex"); nothing when
// the status says no repair is needed.
std::optional<std::string> repair_reason(std::string_view tool);

// Codex's config.toml as plain values (an empty table when there is no file).
// Text that is not UTF-8 or not TOML gives the invalid-TOML text, with line
// and column when known.
toml::Plain read_codex_config();

// Whether `path` is an absolute path in this platform's own form: on Windows
// a drive letter or a UNC share followed by a root separator; elsewhere a path
// starting at "/".
bool is_absolute_native_path(std::string_view path);
// The Windows rule itself, kept testable on every platform.
bool is_absolute_windows_path(std::string_view path);

}  // namespace zephra
