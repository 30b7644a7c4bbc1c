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

// Whether the tool's file has a backup on the vendor account (what the
// account values of a new record made from a file on the gateway come from).
bool has_account_backup(std::string_view tool);

// A model_catalog_json value that names our catalog file, wherever it lies.
bool is_our_catalog_pointer(const Json& value);

// The permission bits of the newest backup of the tool's file that is not on
// the gateway: the mode the user's own file had. Nothing when there is no
// such backup, or off POSIX.
std::optional<unsigned> original_file_mode(std::string_view tool);

// Where a configuration sends the tool: the gateway, the vendor's own account
// (Codex: no model_provider or "openai"; Claude Code: no base URL or the
// public Anthropic API), or another provider (anything else).
enum class ConfigPlace { gateway, account, other };
ConfigPlace config_place(std::string_view tool, const Json& config);

// The two memories of a record, never mixed: what the tool had on its own
// account ("original": a return to the account gives it back) and what it had
// on another provider ("previous": `switch previous` gives it back). Both have
// the "original" layout above. Either may be unknown: a tool first connected
// from another provider has no account values yet.
struct ConnectionMemories {
  std::optional<Json> account;
  std::optional<Json> previous;
};

// The memories of a record. A record written before the two were kept apart
// may hold another provider's values in "original": they are read as
// "previous" (and the account values as unknown). Values of ours that an
// older capture took from a half-edited file (our key, base URL, catalog
// pointer, provider table, profile, and the model written beside them) read
// as absent slots: they are never given back as the user's.
ConnectionMemories connection_memories(std::string_view tool, const Json& record);

// Writes the memories into the record ("original", "previous"); an unknown
// one is left out.
void store_memories(Json& record, const ConnectionMemories& memories);

// Takes `source`, a configuration off the gateway, into the memory its place
// names (the account's or the previous provider's). A value of ours in it is
// never taken: that slot keeps what the memory had (absent when it had
// nothing). The model of the record's last connection counts as ours beside
// our other values. Returns the place taken for; a source on the gateway
// changes nothing and answers ConfigPlace::gateway. A value with no record
// form (a TOML date) is a MalformedDataError.
ConfigPlace take_capture(std::string_view tool, Json& record, const Json& source);

// Records key and model in the tool's protected record, and the user's own
// values (connection_memories above): a file on the account is taken as the
// account values, a file on another provider as the previous provider's, and
// the other memory stays as it was; while the file is on the gateway both
// stay. A new record made from a file on the gateway takes each memory from
// the newest backup of its kind, and all-absent account slots when there is
// no backup off the gateway at all. For "codex", `current` is a capture view
// (above) or any JSON form of the configuration; for "claude-code" the
// settings object as read, whose "env", when present, the caller has checked
// to be an object.
void remember_connection(std::string_view tool, std::string_view api_key, const Json& model,
                         const std::optional<Json>& current = std::nullopt);

// remember_connection for "codex" from the configuration's TOML text. The text
// is always strictly parsed (a refusal is a MalformedDataError), but its values
// are converted only when a capture is taken, so a date in the configuration
// never blocks a later connection whose capture already exists.
void remember_codex_connection(std::string_view api_key, const Json& model, std::string_view config_text);

}  // namespace zephra
