#include "memory/capture.h"

#include <functional>
#include <string>
#include <vector>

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

bool has_account_backup(std::string_view tool) {
  const fs::path config = config_path_for(tool == TOOL_CODEX ? TOOL_CODEX : TOOL_CLAUDE_CODE);
  for (const fs::path& backup : backups_newest_first(config)) {
    const std::optional<Json> parsed = parse_backup(tool, backup);
    if (parsed && config_place(tool, *parsed) == ConfigPlace::account) return true;
  }
  return false;
}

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

const Json kNoUrl;

bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace

ConfigPlace config_place(std::string_view tool, const Json& config) {
  if (tool == TOOL_CODEX) {
    const Json& provider = member_or_null(config, "model_provider");
    if (provider.is_null() || provider == "openai") return ConfigPlace::account;
    return is_text(provider, ZEPHRA_PROVIDER_NAME) ? ConfigPlace::gateway : ConfigPlace::other;
  }
  if (tool != TOOL_CLAUDE_CODE) return ConfigPlace::account;
  const Json& env = member_or_null(config, "env");
  const Json& url = env.is_object() ? member_or_null(env, "ANTHROPIC_BASE_URL") : kNoUrl;
  if (url.is_null()) return ConfigPlace::account;
  if (!url.is_string()) return ConfigPlace::other;
  const std::string trimmed = strip_trailing_slashes(url.get_ref<const std::string&>());
  if (is_zephra_url(std::string_view(trimmed))) return ConfigPlace::gateway;
  return trimmed.empty() || trimmed == ANTHROPIC_PUBLIC_API_URL ? ConfigPlace::account : ConfigPlace::other;
}

namespace {

const Json kAbsentSlot = Json::object({{"present", false}, {"value", nullptr}});
const Json kNull;

// The value a slot holds, or null when it holds none.
const Json& slot_value(const Json& slots, std::string_view name) {
  const Json& slot = member_or_null(slots, name);
  return member_or_null(slot, "present") == true ? member_or_null(slot, "value") : kNull;
}

bool is_our_key(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>().starts_with("zp_");
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_our_catalog_pointer(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& path = value.get_ref<const std::string&>();
  const auto slash = path.find_last_of("/\\");
  return ascii_iequal(slash == std::string::npos ? path : std::string_view(path).substr(slash + 1),
                      ZEPHRA_CATALOG_FILE);
}

namespace {

// A model_providers.zephra table that points at the gateway or holds our key.
bool is_our_provider_table(const Json& value) {
  return value.is_object() && (is_zephra_url(member_or_null(value, "base_url")) ||
                               is_our_key(member_or_null(value, "experimental_bearer_token")));
}

// Which slots of a capture hold values of ours. A file the user half edited
// (only the base URL or only model_provider deleted) still holds our key,
// catalog pointer or provider table; the model written beside them (the last
// connection's, `our_model`) is then ours too.
struct OurSlot {
  const char* group;
  std::string name;
};

std::vector<OurSlot> our_slots(std::string_view tool, const Json& capture, const Json& our_model) {
  std::vector<OurSlot> ours;
  const bool model_known = our_model.is_string() && !our_model.get_ref<const std::string&>().empty();
  if (tool == TOOL_CLAUDE_CODE) {
    const Json& env = member_or_null(capture, "env");
    const bool url_ours = is_zephra_url(slot_value(env, "ANTHROPIC_BASE_URL"));
    const bool token_ours = is_our_key(slot_value(env, "ANTHROPIC_AUTH_TOKEN"));
    const Json& api_key = slot_value(env, "ANTHROPIC_API_KEY");
    const bool api_key_ours = is_our_key(api_key) || (token_ours && api_key == "");
    const bool remnants = url_ours || token_ours || is_our_key(api_key);
    for (auto key : CLAUDE_ENV_KEYS) {
      const std::string name(key);
      const Json& value = slot_value(env, name);
      bool is_ours = false;
      if (name == "ANTHROPIC_BASE_URL")
        is_ours = url_ours;
      else if (name == "ANTHROPIC_AUTH_TOKEN")
        is_ours = token_ours;
      else if (name == "ANTHROPIC_API_KEY")
        is_ours = api_key_ours;
      else
        is_ours = remnants && model_known && value == our_model;
      if (is_ours) ours.push_back({"env", name});
    }
    if (remnants && model_known && slot_value(member_or_null(capture, "root"), "model") == our_model)
      ours.push_back({"root", "model"});
  } else if (tool == TOOL_CODEX) {
    const Json& root = member_or_null(capture, "root");
    const bool provider_ours = is_text(slot_value(root, "model_provider"), ZEPHRA_PROVIDER_NAME);
    const bool catalog_ours = is_our_catalog_pointer(slot_value(root, "model_catalog_json"));
    const bool table_ours = is_our_provider_table(slot_value(capture, "provider"));
    if (provider_ours) ours.push_back({"root", "model_provider"});
    if (catalog_ours) ours.push_back({"root", "model_catalog_json"});
    if (is_text(slot_value(root, "profile"), ZEPHRA_PROVIDER_NAME)) ours.push_back({"root", "profile"});
    if ((provider_ours || catalog_ours || table_ours) && model_known && slot_value(root, "model") == our_model)
      ours.push_back({"root", "model"});
    if (table_ours) ours.push_back({"", "provider"});
    // The retired profile is an older form of our own connection.
    if (member_or_null(member_or_null(capture, "profile"), "present") == true) ours.push_back({"", "profile"});
  }
  return ours;
}

// `capture` with every slot of ours replaced by the same slot of `earlier`
// (the memory it replaces), or by an absent slot.
Json without_our_values(std::string_view tool, Json capture, const std::optional<Json>& earlier,
                        const Json& our_model) {
  for (const OurSlot& slot : our_slots(tool, capture, our_model)) {
    Json& holder = *slot.group ? capture[slot.group] : capture;
    const Json& before =
        earlier ? member_or_null(*slot.group ? member_or_null(*earlier, slot.group) : *earlier, slot.name) : kNull;
    holder[slot.name] = before.is_object() ? before : kAbsentSlot;
  }
  return capture;
}

// A capture of another provider's values, written by a version that kept only
// one memory.
bool names_another_provider(std::string_view tool, const Json& capture) {
  Json config = Json::object();
  if (tool == TOOL_CODEX) {
    config["model_provider"] = slot_value(member_or_null(capture, "root"), "model_provider");
  } else {
    config["env"] = Json::object();
    config["env"]["ANTHROPIC_BASE_URL"] = slot_value(member_or_null(capture, "env"), "ANTHROPIC_BASE_URL");
  }
  return config_place(tool, config) == ConfigPlace::other;
}

}  // namespace

ConnectionMemories connection_memories(std::string_view tool, const Json& record) {
  ConnectionMemories memories;
  const Json& original = member_or_null(record, "original");
  const Json& previous = member_or_null(record, "previous");
  const Json& our_model = member_or_null(record, "model");
  if (previous.is_object()) memories.previous = without_our_values(tool, previous, std::nullopt, our_model);
  if (original.is_object()) {
    if (tool != TOOL_CLAUDE_DESKTOP && names_another_provider(tool, original)) {
      if (!memories.previous) memories.previous = without_our_values(tool, original, std::nullopt, our_model);
    } else {
      memories.account = without_our_values(tool, original, std::nullopt, our_model);
    }
  }
  return memories;
}

void store_memories(Json& record, const ConnectionMemories& memories) {
  if (memories.account)
    record["original"] = *memories.account;
  else
    record.erase("original");
  if (memories.previous)
    record["previous"] = *memories.previous;
  else
    record.erase("previous");
}

namespace {

ConfigPlace take_into(std::string_view tool, ConnectionMemories& memories, const Json& source,
                      const Json& our_model) {
  const ConfigPlace place = config_place(tool, source);
  if (place == ConfigPlace::gateway) return place;
  std::optional<Json>& target = place == ConfigPlace::account ? memories.account : memories.previous;
  target = without_our_values(tool, build_original(tool, source), target, our_model);
  return place;
}

// A new record made while the file is on the gateway: the newest backup off
// the gateway gives its memory. When that one is another provider's, the scan
// goes on for the newest backup on the account, so that the user's own values
// are not taken for lost. No backup off the gateway at all: all-absent account
// slots.
void take_from_backups(std::string_view tool, ConnectionMemories& memories, const Json& our_model) {
  const fs::path config = config_path_for(tool == TOOL_CODEX ? TOOL_CODEX : TOOL_CLAUDE_CODE);
  for (const fs::path& backup : backups_newest_first(config)) {
    std::optional<Json> parsed = parse_backup(tool, backup);
    if (!parsed) continue;
    const ConfigPlace place = config_place(tool, *parsed);
    if (place == ConfigPlace::other && !memories.previous) take_into(tool, memories, *parsed, our_model);
    if (place == ConfigPlace::account) {
      take_into(tool, memories, *parsed, our_model);
      break;
    }
  }
  if (!memories.account && !memories.previous) memories.account = build_original(tool, Json::object());
}

[[noreturn]] void refuse_value_without_record_form() {
  throw ZephraEngineError(
      "A configuração atual tem um valor (data, hora, inf ou nan) em uma das chaves que guardamos para "
      "devolver depois (model, model_provider, profile...). O arquivo foi preservado; troque esse valor "
      "por um texto e conecte de novo.");
}

// `current` is asked for only when a capture is taken from it; `place` tells
// where the configuration sends the tool (nothing: no configuration to look
// at, Claude Desktop's way).
void remember(std::string_view tool, std::string_view api_key, const Json& model,
              const std::function<Json()>& current, const std::function<std::optional<ConfigPlace>()>& place) {
  Json record;
  try {
    record = read_state(tool);
  } catch (const ZephraEngineError&) {
    // An unreadable record is replaced; its envelope survives as a backup.
    record = Json::object();
  }
  if (tool == TOOL_CLAUDE_DESKTOP) {
    if (!record.contains("original")) record["original"] = Json::object();
  } else {
    ConnectionMemories memories = connection_memories(tool, record);
    const Json our_model = member_or_null(record, "model");
    const bool fresh = !memories.account && !memories.previous;
    const auto where = place();
    if (!where) {
      if (fresh) memories.account = build_original(tool, Json::object());
    } else if (*where == ConfigPlace::gateway) {
      // Our own file tells nothing of the user's values: the memories stay.
      if (fresh) take_from_backups(tool, memories, our_model);
    } else {
      // A connection that starts from a file off the gateway starts from what
      // the user has now (hand edits made on the account are kept by the next
      // return), into the memory of its own kind only.
      const bool known = *where == ConfigPlace::account ? memories.account.has_value()
                                                        : memories.previous.has_value();
      try {
        take_into(tool, memories, current(), our_model);
      } catch (const MalformedDataError&) {
        // A value with no form in the record (a TOML date or time, inf, nan)
        // among those kept to give back: an earlier capture stays; without
        // one nothing is written.
        if (!known) refuse_value_without_record_form();
      }
    }
    // A new record lists its memories first: "original", "previous", then the rest.
    store_memories(record, memories);
  }
  record["tool"] = std::string(tool);
  record["api_key"] = normalize_key(api_key);
  record["model"] = model;
  _save_state(tool, record);
}

}  // namespace

ConfigPlace take_capture(std::string_view tool, Json& record, const Json& source) {
  ConnectionMemories memories = connection_memories(tool, record);
  const ConfigPlace place = take_into(tool, memories, source, member_or_null(record, "model"));
  if (place != ConfigPlace::gateway) store_memories(record, memories);
  return place;
}

void remember_connection(std::string_view tool, std::string_view api_key, const Json& model,
                         const std::optional<Json>& current) {
  const Json empty = Json::object();
  const Json& config = current ? *current : empty;
  // Without a configuration (Claude Desktop's way) there is nothing to retake.
  remember(
      tool, api_key, model, [&] { return config; },
      [&]() -> std::optional<ConfigPlace> {
        if (!current) return std::nullopt;
        return config_place(tool, config);
      });
}

void remember_codex_connection(std::string_view api_key, const Json& model, std::string_view config_text) {
  const toml::Plain root = toml::parse_plain(config_text);
  remember(
      TOOL_CODEX, api_key, model, [&] { return codex_capture_view(root); },
      [&]() -> std::optional<ConfigPlace> {
        // Only the provider is looked at, so a date elsewhere never matters.
        const toml::Plain* provider = root.find("model_provider");
        if (!provider) return ConfigPlace::account;
        if (!provider->is_string()) return ConfigPlace::other;
        return config_place(TOOL_CODEX, Json::object({{"model_provider", std::get<std::string>(provider->value)}}));
      });
}

}  // namespace zephra
