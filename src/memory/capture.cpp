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
#include "platform/fs.h"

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
// qualify (unreadable, empty, not UTF-8, not parsable, not an object, bad
// "env"). An empty backup is what an interrupted copy used to leave behind;
// as TOML it would parse as a configuration without a single setting.
std::optional<Json> parse_backup(std::string_view tool, const fs::path& path) {
  try {
    const std::string bytes = read_file_bytes(path);
    if (bytes.empty()) return std::nullopt;
    const std::string text = decode_text(bytes);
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

Json build_original_capture(std::string_view tool, const Json& source) {
  return build_original(tool, source);
}

namespace {

struct OriginalBackup {
  fs::path path;
  Json config;
};

std::optional<OriginalBackup> newest_backup_off_gateway(std::string_view tool) {
  const fs::path config = config_path_for(tool == TOOL_CODEX ? TOOL_CODEX : TOOL_CLAUDE_CODE);
  for (const fs::path& backup : backups_newest_first(config)) {
    std::optional<Json> parsed = parse_backup(tool, backup);
    if (parsed && !is_on_gateway(tool, *parsed)) return OriginalBackup{backup, std::move(*parsed)};
  }
  return std::nullopt;
}

}  // namespace

Json _original_config(std::string_view tool, const Json& current) {
  if (!is_on_gateway(tool, current)) return current;
  auto found = newest_backup_off_gateway(tool);
  return found ? std::move(found->config) : Json::object();
}

bool has_backup_off_gateway(std::string_view tool) { return newest_backup_off_gateway(tool).has_value(); }

std::optional<unsigned> original_file_mode(std::string_view tool) {
  auto found = newest_backup_off_gateway(tool);
  if (!found) return std::nullopt;
  try {
    return platform::file_mode(found->path);
  } catch (const std::exception&) {
    return std::nullopt;  // the backup went away meanwhile: keep the mode as it is
  }
}

namespace {

// `current` is asked for only when the capture is taken; `on_gateway` tells
// whether the configuration already points at the gateway.
void remember(std::string_view tool, std::string_view api_key, const Json& model,
              const std::function<Json()>& current, const std::function<bool()>& on_gateway) {
  Json record;
  try {
    record = read_state(tool);
  } catch (const ZephraEngineError&) {
    // An unreadable record is replaced; its envelope survives as a backup.
    record = Json::object();
  }
  // A connection that starts from a file off the gateway starts from what the
  // user has now: hand edits made while back on the account are kept by the
  // next return. Only a file still on the gateway keeps the earlier capture.
  if (!record.contains("original")) {
    Json source = Json::object();
    if (tool != TOOL_CLAUDE_DESKTOP) {
      try {
        source = _original_config(tool, current());
      } catch (const MalformedDataError&) {
        // A value with no form in the record (a TOML date or time, inf, nan)
        // among those kept to give back: nothing was written yet.
        throw ZephraEngineError(
            "A configuração atual tem um valor (data, hora, inf ou nan) em uma das chaves que guardamos para "
            "devolver depois (model, model_provider, profile...). O arquivo foi preservado; troque esse valor "
            "por um texto e conecte de novo.");
      }
    }
    record["original"] = build_original(tool, source);
  } else if (tool != TOOL_CLAUDE_DESKTOP && !on_gateway()) {
    try {
      record["original"] = build_original(tool, current());
    } catch (const MalformedDataError&) {
      // Values with no JSON form (a TOML date among them): the earlier
      // capture stays rather than blocking the connection.
    }
  }
  record["tool"] = std::string(tool);
  record["api_key"] = normalize_key(api_key);
  record["model"] = model;
  _save_state(tool, record);
}

}  // namespace

void remember_connection(std::string_view tool, std::string_view api_key, const Json& model,
                         const std::optional<Json>& current) {
  const Json empty = Json::object();
  const Json& config = current ? *current : empty;
  // Without a configuration (Claude Desktop's way) there is nothing to retake.
  remember(
      tool, api_key, model, [&] { return config; }, [&] { return !current || is_on_gateway(tool, config); });
}

void remember_codex_connection(std::string_view api_key, const Json& model, std::string_view config_text) {
  const toml::Plain root = toml::parse_plain(config_text);
  remember(
      TOOL_CODEX, api_key, model, [&] { return codex_capture_view(root); },
      [&] {
        // Only the provider is looked at, so a date elsewhere never matters.
        const toml::Plain* provider = root.find("model_provider");
        return provider && provider->is_string() &&
               std::get<std::string>(provider->value) == ZEPHRA_PROVIDER_NAME;
      });
}

}  // namespace zephra
