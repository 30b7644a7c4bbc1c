/*
 * Finds the third provider named in a tool's captured values and writes those values back into the
 * tool's file. The status members and switch_to_previous both ask captured_previous_provider, so
 * what is shown and what can be restored follow the same rule. The switch reads the record, then
 * the provider now in the file, and refuses before writing if either does not fit. If the file is
 * on the account, its values go into the record first; restoring the captured slots comes last.
 */
#include "connections/previous.h"

#include <filesystem>

#include "connections/account.h"
#include "connections/providers.h"
#include "connections/status.h"
#include "core/coded_error.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "memory/capture.h"
#include "memory/slots.h"
#include "memory/store.h"
#include "toml/document.h"
#include "toml/plain.h"
#include "toml/tomlplusplus_check.h"
#include "tools/codex_config.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

// The result is a reference, so the fallback object is static and outlives the call. Because a
// null, string or array under `key` also becomes the empty object, calls can be nested over a
// record of unexpected shape without checks between them.
const Json& object_or_empty(const Json& holder, std::string_view key) {
  static const Json empty = Json::object();
  const Json& value = member_or_null(holder, key);
  return value.is_object() ? value : empty;
}

// Shared by the real restores and by the answer for a tool already on its previous provider. In
// the latter case no copy is made, so "backup_path" is null and "changed" is false.
Json previous_result(std::string_view tool, const std::string& provider, const fs::path& config,
                     const std::optional<std::string>& backup, bool changed) {
  Json out = Json::object();
  out["tool"] = std::string(tool);
  out["mode"] = "previous";
  out["provider"] = provider;
  out["config_path"] = native_path_text(config);
  out["backup_path"] = backup ? Json(*backup) : Json(nullptr);
  out["changed"] = changed;
  return out;
}

std::string article_name(std::string_view tool) { return "o " + tool_display_name(tool); }

// A missing file reads as an empty table, so codex_provider can judge it like a config without
// settings. An error from the existence test also counts as missing, because this overload of
// exists returns false then.
toml::Plain read_codex_plain(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return toml::Plain{toml::Plain::Table{}};
  return toml::parse_plain(read_text_file(path));
}

// All edits are made on a document in memory, and the file is replaced only after the rendered
// text has passed both checks. `provider` is the name the caller found in the capture and serves
// as the expected result.
Json restore_codex(const Json& original, const std::string& provider) {
  const fs::path path = config_path_for(TOOL_CODEX);
  toml::Document document;
  std::error_code ec;
  if (fs::exists(path, ec)) document = toml::Document::parse(read_text_file(path));
  toml::Table& root = document.root();
  // Runs before the slots are restored, so it cannot take away anything that the restores below
  // put back.
  remove_legacy_codex_profile(root);
  _restore(root, object_or_empty(original, "root"));
  // Looked up after the root was restored. The captured entry is wrapped under the gateway's own
  // name, so the slots handed to _restore name that one entry and not the user's other providers.
  if (toml::Table* providers = root.get_table("model_providers")) {
    Json slots = Json::object();
    slots[std::string(ZEPHRA_PROVIDER_NAME)] = object_or_empty(original, "provider");
    _restore(*providers, slots);
  }
  if (toml::Table* profiles = root.get_table("profiles")) {
    Json slots = Json::object();
    slots[std::string(ZEPHRA_PROVIDER_NAME)] = object_or_empty(original, "profile");
    _restore(*profiles, slots);
  }
  // The checks run on the rendered text because that is what gets written. If "openrouter" was
  // captured but the text parses to "openai", the names differ and the function throws with the
  // file untouched.
  const std::string content = document.render();
  toml::check_with_tomlplusplus(content);
  if (codex_provider(toml::parse_plain(content)).provider != provider)
    throw Coded<ZephraEngineError>("restore_failed",
                                   "Não foi possível restaurar o provedor anterior do Codex. O arquivo foi "
                                   "preservado.");
  // Back to the user's own file: its own permissions, as a return to the
  // account gives them.
  const auto mode = original_file_mode(TOOL_CODEX);
  // The copy must come before the write, or it would hold the new content and not the one being
  // replaced.
  const auto backup = _backup(path);
  _atomic_write(path, content, mode);
  return previous_result(TOOL_CODEX, provider, path, backup, true);
}

// Claude Code keeps its captured values in two groups, the top level of the settings and their
// `env` object. A group absent from the record is passed as an empty object.
Json restore_claude_code(const Json& original, const std::string& provider) {
  const fs::path path = config_path_for(TOOL_CLAUDE_CODE);
  const auto backup = write_restored_claude_settings(path, read_claude_settings(path),
                                                     object_or_empty(original, "root"),
                                                     object_or_empty(original, "env"));
  return previous_result(TOOL_CLAUDE_CODE, provider, path, backup, true);
}

}  // namespace

// Each captured setting is a slot with "present" and "value". A setting that was absent at
// capture, or whose value is not a string, names no provider.
std::optional<std::string> captured_previous_provider(std::string_view tool, const Json& record) {
  const auto previous = connection_memories(tool, record).previous;
  if (!previous) return std::nullopt;
  if (tool == TOOL_CODEX) {
    const Json& slot = object_or_empty(object_or_empty(*previous, "root"), "model_provider");
    const Json& value = member_or_null(slot, "value");
    if (member_or_null(slot, "present") != true || !value.is_string()) return std::nullopt;
    const std::string name = value.get<std::string>();
    // These two names stand for the vendor account and the gateway, which have their own modes, so
    // neither counts as a previous provider.
    if (name == "openai" || name == ZEPHRA_PROVIDER_NAME) return std::nullopt;
    return name;
  }
  if (tool == TOOL_CLAUDE_CODE) {
    const Json& slot = object_or_empty(object_or_empty(*previous, "env"), "ANTHROPIC_BASE_URL");
    const Json& value = member_or_null(slot, "value");
    if (member_or_null(slot, "present") != true || !value.is_string()) return std::nullopt;
    // Slashes are stripped before the comparison, so the vendor's public address written with two
    // trailing slashes still matches the constant and gives nothing. The result is the host alone,
    // the form that switch_to_previous compares with the provider in the file.
    const std::string url = strip_trailing_slashes(value.get<std::string>());
    if (url.empty() || url == ANTHROPIC_PUBLIC_API_URL || is_zephra_url(std::string_view(url)))
      return std::nullopt;
    return url_host(url);
  }
  return std::nullopt;
}

Json previous_provider_members(std::string_view tool, const std::string& mode, const std::string& provider) {
  Json record;
  // A record that fails to read with an engine error counts as empty, so the status can still be
  // shown, with "previous_provider" null. switch_to_previous does not catch that error and stops
  // there.
  try {
    record = read_state(tool);
  } catch (const ZephraEngineError&) {
    record = Json::object();
  }
  const auto previous = captured_previous_provider(tool, record);
  Json out = Json::object();
  out["provider"] = provider;
  out["previous_provider"] = previous ? Json(*previous) : Json(nullptr);
  out["replace_warning"] = nullptr;
  if (mode == "other") {
    // The name can be empty here, since connection_overview passes an empty one when the provider
    // could not be read.
    const std::string name = provider.empty() ? "outro provedor" : provider;
    // Every connection from a file off the gateway captures what the tool
    // uses now (memory/capture.h); Claude Desktop captures nothing, so only
    // the backup of its library leads back.
    const bool captured_now = tool != TOOL_CLAUDE_DESKTOP;
    std::string text = "O " + tool_display_name(tool) + " usa " + name + "; ele será substituído. ";
    text += captured_now ? "Você poderá voltar a ele."
                         : "Para voltar a ele, restaure a cópia de segurança feita ao conectar.";
    out["replace_warning"] = text;
  }
  return out;
}

namespace {

// Before the file leaves the account for the previous provider, what the user
// has there now becomes the account values (hand edits made on the account
// included), so that a later return to the account gives them back.
void keep_account_values(std::string_view tool, Json& record) {
  try {
    Json source;
    if (tool == TOOL_CODEX) {
      const fs::path path = config_path_for(TOOL_CODEX);
      // With no file there are no user values, and the capture is taken from an empty object.
      source = file_is_present(path) ? codex_capture_view(read_text_file(path)) : Json::object();
    } else {
      source = read_claude_settings(config_path_for(TOOL_CLAUDE_CODE)).settings;
    }
    take_capture(tool, record, source);
  } catch (const MalformedDataError&) {
    // A value with no form in the record (a TOML date): the earlier account
    // values stay, as a connection keeps them.
    return;
  }
  // Saved before the restore touches the tool's file. If the restore then fails, the account
  // values are already in the record and the file still holds them.
  _save_state(tool, record);
}

}  // namespace

// The steps are ordered so that each refusal comes before the first write: no captured provider,
// Claude Code settings that cannot be judged, then another provider in use. Claude Desktop stops
// at the first one, as captured_previous_provider gives nothing for it.
Json switch_to_previous(std::string_view tool) {
  Json record = read_state(tool);
  const auto previous = captured_previous_provider(tool, record);
  if (!previous)
    throw Coded<ZephraEngineError>(
        "no_previous", record.empty() ? "Não há provedor anterior guardado para " + article_name(tool) +
                                            ": ele nunca foi conectado por este programa. Nada foi alterado."
                                      : "Não há provedor anterior guardado para " + article_name(tool) +
                                            ": nenhuma conexão dele partiu de outro provedor. Nada foi alterado.");
  ProviderView now;
  if (tool == TOOL_CODEX) {
    now = codex_provider(read_codex_plain(config_path_for(TOOL_CODEX)));
  } else {
    const auto view = claude_code_provider(_read_json_object(config_path_for(TOOL_CLAUDE_CODE)));
    if (!view) throw ZephraEngineError(std::string(CLAUDE_TERMINAL_ENV_INVALID_TEXT));
    now = *view;
  }
  // "other" means neither gateway nor account. If the name equals the captured one there is
  // nothing to do; if not, restoring would overwrite a provider the user chose later, so the
  // switch is refused.
  if (now.mode == "other") {
    if (now.provider == *previous)
      return previous_result(tool, *previous, config_path_for(tool), std::nullopt, false);
    throw Coded<ZephraEngineError>("other_provider", "O " + tool_display_name(tool) +
                                                         " usa agora outro provedor (" + now.provider +
                                                         "). Ele foi preservado.");
  }
  // Only a file on the account holds values worth keeping for it. In the remaining case the file
  // holds the gateway's settings, which must not be recorded as the account's.
  if (now.mode == "account") keep_account_values(tool, record);
  // Looked up again and not reused from above, because keep_account_values may have changed
  // `record`.
  const Json values = *connection_memories(tool, record).previous;
  return tool == TOOL_CODEX ? restore_codex(values, *previous) : restore_claude_code(values, *previous);
}

}  // namespace zephra
