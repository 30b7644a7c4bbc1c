#include "connections/account.h"

#include <filesystem>
#include <optional>

#include "connections/status.h"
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

const Json kDefaultSlot = Json::object({{"present", false}});

Json account_result(std::string_view tool, const fs::path& config, const std::optional<std::string>& backup,
                    bool changed) {
  Json out = Json::object();
  out["tool"] = std::string(tool);
  out["mode"] = "account";
  out["config_path"] = native_path_text(config);
  out["backup_path"] = backup ? Json(*backup) : Json(nullptr);
  out["changed"] = changed;
  return out;
}

Json default_slots(std::initializer_list<std::string_view> names) {
  Json slots = Json::object();
  for (auto name : names) slots[std::string(name)] = kDefaultSlot;
  return slots;
}

Json claude_env_default_slots() {
  Json slots = Json::object();
  for (auto name : CLAUDE_ENV_KEYS) slots[std::string(name)] = kDefaultSlot;
  return slots;
}

// The record of `tool` for a return to the account. A record that cannot be
// read (damaged, truncated, sealed under a lost key) must not trap the tool on
// the gateway: it counts as missing, so the return rebuilds it from the file,
// and `unreadable` tells the caller to say so. A missing local folder or an
// unknown tool still fails with its own text.
Json record_for_return(std::string_view tool, bool& unreadable) {
  (void)_state_path(tool);
  try {
    return read_state(tool);
  } catch (const ZephraEngineError&) {
    unreadable = true;
    return Json::object();
  }
}

void add_unreadable_notice(Json& result, bool rebuilt, bool from_backup) {
  result["notice"] = !rebuilt      ? std::string(RECORD_UNREADABLE_TEXT)
                     : from_backup ? std::string(RECORD_REBUILT_TEXT)
                                   : std::string(RECORD_REBUILT_WITHOUT_BACKUP_TEXT);
}

// A member as text for the "begins with zp_" tests: anything but a string is "".
std::string text_or_empty(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

const Json& object_member_or_empty(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  const Json& value = member_or_null(object, key);
  return value.is_null() ? empty : value;
}

}  // namespace

ClaudeSettings read_claude_settings(const fs::path& path) {
  ClaudeSettings file{_read_json_object(path), Json::object()};
  if (auto it = file.settings.find("env"); it != file.settings.end()) {
    if (!it->is_object()) throw ZephraEngineError(std::string(CLAUDE_TERMINAL_ENV_INVALID_TEXT));
    file.env = *it;
  }
  return file;
}

std::optional<std::string> write_restored_claude_settings(const fs::path& path, ClaudeSettings file,
                                                         const Json& root_slots, const Json& env_slots) {
  _restore(file.settings, root_slots);
  _restore(file.env, env_slots);
  if (!file.env.empty())
    file.settings["env"] = std::move(file.env);
  else
    file.settings.erase("env");
  const std::string content = json_text(file.settings);
  // The user's own file had its own permissions; ours kept group and other
  // out while the key was in it.
  const auto mode = original_file_mode(TOOL_CLAUDE_CODE);
  const auto backup = _backup(path);
  _atomic_write(path, content, mode);
  return backup;
}

Json disconnect_claude_code() {
  const fs::path path = config_path_for(TOOL_CLAUDE_CODE);
  ClaudeSettings file = read_claude_settings(path);
  Json& settings = file.settings;
  Json& env = file.env;

  const Json& url = member_or_null(env, "ANTHROPIC_BASE_URL");
  if (!is_zephra_url(url)) {
    if (!url.is_null() && !url.is_string()) throw MalformedDataError("ANTHROPIC_BASE_URL is not text");
    const std::string trimmed = strip_trailing_slashes(url.is_string() ? url.get<std::string>() : "");
    if (!trimmed.empty() && trimmed != ANTHROPIC_PUBLIC_API_URL)
      throw ZephraEngineError(std::string(CLAUDE_TERMINAL_OTHER_PROVIDER_TEXT));
    return account_result(TOOL_CLAUDE_CODE, path, std::nullopt, false);
  }

  bool unreadable = false;
  Json record = record_for_return(TOOL_CLAUDE_CODE, unreadable);
  bool from_backup = false;
  if (record.empty()) {
    const std::string token = text_or_empty(member_or_null(env, "ANTHROPIC_AUTH_TOKEN"));
    if (token.starts_with("zp_")) {
      Json model = "";
      if (settings.contains("model"))
        model = settings["model"];
      else if (env.contains("ANTHROPIC_MODEL"))
        model = env["ANTHROPIC_MODEL"];
      from_backup = has_backup_off_gateway(TOOL_CLAUDE_CODE);
      remember_connection(TOOL_CLAUDE_CODE, token, model, settings);
      record = read_state(TOOL_CLAUDE_CODE);
    }
  }

  const Json& original = object_member_or_empty(record, "original");
  const Json& old_url = member_or_null(member_or_null(member_or_null(original, "env"), "ANTHROPIC_BASE_URL"), "value");
  bool external = false;
  if (is_set(old_url)) {
    if (!old_url.is_string()) throw MalformedDataError("the remembered ANTHROPIC_BASE_URL is not text");
    external = strip_trailing_slashes(old_url.get<std::string>()) != ANTHROPIC_PUBLIC_API_URL;
  }

  // The user came from another provider: we do not put that provider back.
  Json root_slots = default_slots({"model"});
  Json env_slots = claude_env_default_slots();
  if (!external) {
    if (original.contains("root")) root_slots = original["root"];
    if (original.contains("env")) env_slots = original["env"];
  }
  const auto backup = write_restored_claude_settings(path, std::move(file), root_slots, env_slots);
  Json result = account_result(TOOL_CLAUDE_CODE, path, backup, true);
  if (unreadable) add_unreadable_notice(result, !record.empty(), from_backup);
  return result;
}

Json disconnect_codex() {
  const fs::path path = config_path_for(TOOL_CODEX);
  toml::Document document;
  if (file_is_present(path)) document = toml::Document::parse(read_text_file(path));

  const Json status = connection_status(TOOL_CODEX);
  if (status["mode"] == "other") throw ZephraEngineError(std::string(CODEX_OTHER_PROVIDER_TEXT));
  if (status["mode"] != "api" && !status["needs_repair"].get<bool>())
    return account_result(TOOL_CODEX, path, std::nullopt, false);

  toml::Table& root = document.root();
  remove_legacy_codex_profile(root);

  bool unreadable = false;
  Json record = record_for_return(TOOL_CODEX, unreadable);
  bool from_backup = false;
  if (record.empty()) {
    std::string token;
    if (const toml::Table* providers = root.get_table("model_providers"))
      if (const toml::Table* ours = providers->get_table(ZEPHRA_PROVIDER_NAME))
        if (const toml::Item* t = ours->get("experimental_bearer_token"); t && t->as_string())
          token = *t->as_string();
    if (token.starts_with("zp_")) {
      Json model = "";
      if (const toml::Item* m = root.get("model")) model = toml::to_json(m->to_plain());
      if (!model.is_string()) model = model.dump();  // taken as text
      from_backup = has_backup_off_gateway(TOOL_CODEX);
      remember_connection(TOOL_CODEX, token, model, codex_capture_view(document.render()));
      record = read_state(TOOL_CODEX);
    }
  }

  const Json& original = object_member_or_empty(record, "original");
  _restore(root, original.contains("root") ? original["root"]
                                            : default_slots({"model", "model_provider", "model_catalog_json", "profile"}));

  // Whatever provider the user had, the account return ends on the vendor's own.
  if (const toml::Item* provider = root.get("model_provider")) {
    if (!(provider->as_string() && *provider->as_string() == "openai")) {
      root.set("model_provider", Json("openai"));
      root.remove("model");
      root.remove("model_catalog_json");
    }
  }

  if (toml::Table* providers = root.get_table("model_providers")) {
    Json slots = Json::object();
    slots[std::string(ZEPHRA_PROVIDER_NAME)] = original.contains("provider") ? original["provider"] : kDefaultSlot;
    _restore(*providers, slots);
  }
  if (toml::Table* profiles = root.get_table("profiles")) {
    Json slots = Json::object();
    slots[std::string(ZEPHRA_PROVIDER_NAME)] = original.contains("profile") ? original["profile"] : kDefaultSlot;
    _restore(*profiles, slots);
  }

  if (const toml::Item* profile = root.get("profile"); profile && profile->as_string()) {
    const std::string name = *profile->as_string();
    if (name == ZEPHRA_PROVIDER_NAME) {
      root.remove("profile");
    } else if (const toml::Table* profiles = root.get_table("profiles")) {
      if (const toml::Table* selected = profiles->get_table(name)) {
        const toml::Item* p = selected->get("model_provider");
        if (p && !(p->as_string() && *p->as_string() == "openai")) root.remove("profile");
      }
    }
  }
  remove_legacy_codex_profile(root);

  const std::string content = document.render();
  const toml::Plain parsed = toml::parse_plain(content);
  toml::check_with_tomlplusplus(content);
  if (const toml::Plain* p = parsed.find("model_provider");
      p && p->is_string() && std::get<std::string>(p->value) == ZEPHRA_PROVIDER_NAME)
    throw ZephraEngineError(std::string(CODEX_RESTORE_FAILED_TEXT));

  const auto mode = original_file_mode(TOOL_CODEX);
  const auto backup = _backup(path);
  _atomic_write(path, content, mode);
  Json result = account_result(TOOL_CODEX, path, backup, true);
  if (unreadable) add_unreadable_notice(result, !record.empty(), from_backup);
  return result;
}

}  // namespace zephra
