#include "memory/capture.h"

#include <functional>
#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "memory/backup_scan.h"
#include "memory/slots.h"
#include "memory/store.h"

namespace zephra {
namespace fs = std::filesystem;

bool _is_zephra_url(const Json& url) { return is_zephra_url(url); }

bool is_on_gateway(std::string_view tool, const Json& config) {
  if (!config.is_object()) return false;
  if (tool == TOOL_CODEX) {
    const Json& provider = member_or_null(config, "model_provider");
    return provider.is_string() && provider.get_ref<const std::string&>() == ZEPHRA_PROVIDER_NAME;
  }
  const Json& env = member_or_null(config, "env");
  return env.is_object() && _is_zephra_url(member_or_null(env, "ANTHROPIC_BASE_URL"));
}

namespace {

// One backup parsed as the tool's configuration, or nothing when it does not
// qualify (unreadable, not UTF-8, not parsable, not an object, bad "env").
std::optional<Json> parse_backup(std::string_view tool, const fs::path& path) {
  try {
    const std::string text = read_text_file(path);
    Json value = tool == TOOL_CODEX ? codex_capture_view(text) : parse_json(text);
    if (!value.is_object()) return std::nullopt;
    if (value.contains("env") && !value["env"].is_object()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    // A folder, a permission refusal, bad UTF-8, malformed JSON or TOML, a
    // date among the captured values: not a source, try the next one.
    return std::nullopt;
  }
}

const Json& object_or_empty(const Json& source, std::string_view key) {
  static const Json empty = Json::object();
  const Json& value = member_or_null(source, key);
  return value.is_object() ? value : empty;
}

Json build_original(std::string_view tool, const Json& source) {
  Json original = Json::object();
  if (tool == TOOL_CLAUDE_CODE) {
    Json root = Json::object();
    root["model"] = _slot(source, "model");
    Json env_slots = Json::object();
    const Json& env = object_or_empty(source, "env");
    for (auto key : CLAUDE_ENV_KEYS) env_slots[std::string(key)] = _slot(env, key);
    original["root"] = std::move(root);
    original["env"] = std::move(env_slots);
  } else if (tool == TOOL_CODEX) {
    Json root = Json::object();
    for (auto key : CODEX_ROOT_KEYS) root[std::string(key)] = _slot(source, key);
    const Json& providers = member_or_null(source, "model_providers");
    if (!providers.is_null() && !providers.is_object())
      throw MalformedDataError("model_providers is not a table");
    original["root"] = std::move(root);
    original["provider"] = _slot(object_or_empty(source, "model_providers"), ZEPHRA_PROVIDER_NAME);
    original["profile"] = _slot(object_or_empty(source, "profiles"), ZEPHRA_PROVIDER_NAME);
  }
  return original;
}

}  // namespace

Json _original_config(std::string_view tool, const Json& current) {
  if (!is_on_gateway(tool, current)) return current;
  const fs::path config = config_path_for(tool == TOOL_CODEX ? TOOL_CODEX : TOOL_CLAUDE_CODE);
  for (const fs::path& backup : backups_newest_first(config)) {
    std::optional<Json> parsed = parse_backup(tool, backup);
    if (parsed && !is_on_gateway(tool, *parsed)) return *parsed;
  }
  return Json::object();
}

namespace {

// `current` is asked for only when the capture is taken.
void remember(std::string_view tool, std::string_view api_key, const Json& model,
              const std::function<Json()>& current) {
  Json record;
  try {
    record = read_state(tool);
  } catch (const ZephraEngineError&) {
    // An unreadable record is replaced; its envelope survives as a backup.
    record = Json::object();
  }
  if (!record.contains("original")) {
    Json source = Json::object();
    if (tool != TOOL_CLAUDE_DESKTOP) source = _original_config(tool, current());
    record["original"] = build_original(tool, source);
  }
  record["tool"] = std::string(tool);
  record["api_key"] = normalize_key(api_key);
  record["model"] = model;
  _save_state(tool, record);
}

}  // namespace

void remember_connection(std::string_view tool, std::string_view api_key, const Json& model,
                         const std::optional<Json>& current) {
  remember(tool, api_key, model, [&] { return current.value_or(Json::object()); });
}

void remember_codex_connection(std::string_view api_key, const Json& model, std::string_view config_text) {
  const toml::Plain root = toml::parse_plain(config_text);
  remember(TOOL_CODEX, api_key, model, [&] { return codex_capture_view(root); });
}

}  // namespace zephra
