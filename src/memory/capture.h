#pragma once
// Remembering a connection, and the tool's own values from before its first
// connection (the original capture) so that a return to the account can put
// them back exactly.
//
// "original" by tool:
//   claude-code: {"root": {"model": slot}, "env": {one slot per CLAUDE_ENV_KEYS}}
//   codex: {"root": {"model", "model_provider", "model_catalog_json", "profile"
//           slots}, "provider": slot of model_providers.zephra,
//           "profile": slot of profiles.zephra}
//   claude-desktop: {}
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "toml/plain.h"

namespace zephra {

// The members of Claude Code's "env" that this program manages, in order.
inline constexpr std::array<std::string_view, 8> CLAUDE_ENV_KEYS = {"ANTHROPIC_BASE_URL",
                                                                    "ANTHROPIC_AUTH_TOKEN",
                                                                    "ANTHROPIC_API_KEY",
                                                                    "ANTHROPIC_MODEL",
                                                                    "ANTHROPIC_DEFAULT_OPUS_MODEL",
                                                                    "ANTHROPIC_DEFAULT_SONNET_MODEL",
                                                                    "ANTHROPIC_DEFAULT_HAIKU_MODEL",
                                                                    "CLAUDE_CODE_SUBAGENT_MODEL"};

// The root keys of Codex's config.toml that the capture keeps.
inline constexpr std::array<std::string_view, 4> CODEX_ROOT_KEYS = {"model", "model_provider",
                                                                    "model_catalog_json", "profile"};

bool _is_zephra_url(const Json& url);

// Whether a configuration object already points at the gateway: for "codex"
// its root model_provider is "zephra"; for every other tool its "env" is an
// object whose ANTHROPIC_BASE_URL is a gateway URL.
bool is_on_gateway(std::string_view tool, const Json& config);

// The part of a Codex configuration that the capture reads, as JSON: the four
// root keys, model_providers (only its entry "zephra") and profiles (only its
// entry "zephra"). Only these values are converted, so a date elsewhere in the
// file does not matter; a date among them, or a model_providers that is not a
// table, is a MalformedDataError. Takes TOML text (strictly parsed).
Json codex_capture_view(std::string_view toml_text);
Json codex_capture_view(const toml::Plain& root);

// The configuration the capture is taken from: `current` when it is not on the
// gateway, else the newest backup of the tool's file (by modification time)
// that is not, else the empty object. Backups that cannot be read or parsed
// are passed over; failing to read a backup's modification time is an error.
Json _original_config(std::string_view tool, const Json& current);

// The "original" member built from a configuration source (layout above),
// without looking at backups: a restored file of the user's own becomes the
// new capture this way.
Json build_original_capture(std::string_view tool, const Json& source);

// Whether the tool's file has a backup that is not on the gateway (what a
// capture taken from a file on the gateway is built from).
bool has_backup_off_gateway(std::string_view tool);

// The permission bits of the newest backup of the tool's file that is not on
// the gateway: the mode the user's own file had. Nothing when there is no
// such backup, or off POSIX.
std::optional<unsigned> original_file_mode(std::string_view tool);

// Records key and model in the tool's protected record and the original
// capture: the first time, and again whenever `current` is not on the gateway
// (the user's file as it stands then is what a return must give back); while
// the file is on the gateway the earlier capture is kept. For "codex", `current` is a capture view (above) or
// any JSON form of the configuration; for "claude-code" the settings object as
// read, whose "env", when present, the caller has checked to be an object.
void remember_connection(std::string_view tool, std::string_view api_key, const Json& model,
                         const std::optional<Json>& current = std::nullopt);

// remember_connection for "codex" from the configuration's TOML text. The text
// is always strictly parsed (a refusal is a MalformedDataError), but its values
// are converted only when a capture is taken, so a date in the configuration
// never blocks a later connection whose capture already exists.
void remember_codex_connection(std::string_view api_key, const Json& model, std::string_view config_text);

}  // namespace zephra
