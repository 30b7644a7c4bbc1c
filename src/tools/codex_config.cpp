#include "tools/codex_config.h"

#include <optional>
#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/gateway_roots.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "gateway/validation.h"
#include "memory/capture.h"
#include "platform/env.h"
#include "toml/document.h"
#include "toml/errors.h"
#include "toml/plain.h"
#include "toml/tomlplusplus_check.h"
#include "tools/codex_catalog.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

// Provider keys of older connections that would override the bearer token.
constexpr std::array<std::string_view, 3> kDroppedProviderKeys = {"auth", "env_key", "gateway_oauth"};

}  // namespace

std::string codex_toml_invalid_text(const std::exception& refusal) {
  const auto* located = dynamic_cast<const toml::ParseError*>(&refusal);
  if (!located) return std::string(CODEX_TOML_INVALID_TEXT);
  std::string text(CODEX_TOML_INVALID_TEXT);
  const std::string place = " (linha " + std::to_string(located->line()) + ", coluna " +
                            std::to_string(located->column()) + ")";
  text.insert(text.find('.'), place);
  return text;
}

namespace {

toml::Document read_document(const fs::path& path) {
  // A link to nothing is refused here, before anything is recorded or written.
  if (!file_is_present(path)) return toml::Document();
  const std::string bytes = read_file_bytes(path);
  try {
    return toml::Document::parse(decode_text(bytes));
  } catch (const MalformedDataError& refusal) {
    throw ZephraEngineError(codex_toml_invalid_text(refusal));
  }
}

// The provider tables must be tables; checked before anything is recorded.
void check_provider_tables(const toml::Table& root) {
  const toml::Item* providers = root.get("model_providers");
  if (providers == nullptr) return;
  if (!providers->is_table()) throw ZephraEngineError(std::string(CODEX_PROVIDERS_INVALID_TEXT));
  const toml::Item* ours = providers->as_table()->get(ZEPHRA_PROVIDER_NAME);
  if (ours != nullptr && !ours->is_table())
    throw ZephraEngineError(std::string(CODEX_PROVIDER_ENTRY_INVALID_TEXT));
}

struct ProviderValues {
  std::string base_url;
  std::string key;
  std::string catalog_url;
};

Json provider_keys(const ProviderValues& v) {
  Json keys = Json::object();
  keys["name"] = std::string(ZEPHRA_PROVIDER_DISPLAY_NAME);
  keys["base_url"] = v.base_url;
  keys["experimental_bearer_token"] = v.key;
  keys["wire_api"] = "responses";
  keys["requires_openai_auth"] = false;
  keys["model_catalog_url"] = v.catalog_url;
  return keys;
}

// Rebuilds model_providers.zephra in place: the user's own keys stay where
// they are, the three that would override our token go, our six are set.
void set_provider(toml::Table& root, const Json& keys) {
  if (!root.contains("model_providers")) root.set("model_providers", toml::Item::table());
  check_provider_tables(root);
  toml::Table& providers = *root.get_table("model_providers");
  toml::Table* ours = providers.get_table(ZEPHRA_PROVIDER_NAME);
  if (ours == nullptr) {
    providers.set(ZEPHRA_PROVIDER_NAME, keys);
    return;
  }
  for (auto dropped : kDroppedProviderKeys) ours->remove(dropped);
  for (auto it = keys.begin(); it != keys.end(); ++it) ours->set(it.key(), it.value());
}

// The text we are about to write must be TOML 1.0 for our parser and for
// toml++, and must mean what we set.
void check_written_text(const std::string& content, const Json& root_keys, const Json& provider) {
  const Json plain_root_keys = [&] {
    const toml::Plain plain = toml::parse_plain(content);
    Json got = Json::object();
    for (auto it = root_keys.begin(); it != root_keys.end(); ++it) {
      const toml::Plain* value = plain.find(it.key());
      got[it.key()] = value != nullptr ? toml::to_json(*value) : Json(nullptr);
    }
    const toml::Plain* providers = plain.find("model_providers");
    const toml::Plain* ours = providers != nullptr ? providers->find(ZEPHRA_PROVIDER_NAME) : nullptr;
    Json provider_got = Json::object();
    for (auto it = provider.begin(); it != provider.end(); ++it) {
      const toml::Plain* value = ours != nullptr ? ours->find(it.key()) : nullptr;
      provider_got[it.key()] = value != nullptr ? toml::to_json(*value) : Json(nullptr);
    }
    got["model_providers.zephra"] = provider_got;
    return got;
  }();
  toml::check_with_tomlplusplus(content);
  Json expected = root_keys;
  expected["model_providers.zephra"] = provider;
  if (plain_root_keys != expected) throw MalformedDataError("the written configuration does not read back");
}

// Puts the catalog back as it was before this operation.
void restore_catalog(const fs::path& path, const std::optional<std::string>& previous) {
  if (!previous) {
    remove_file_if_exists(path);
    return;
  }
  // Text goes back without a byte-order mark; bytes that are not UTF-8 go
  // back exactly as they were rather than not at all.
  const std::string content = is_valid_utf8(*previous) ? decode_utf8_drop_bom(*previous) : *previous;
  _atomic_write(path, content);
}

std::string catalog_reference(const std::string& codex_home) {
  std::string text = platform::path_to_utf8(platform::path_from_utf8(codex_home) / ZEPHRA_CATALOG_FILE);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace

std::optional<std::string> write_catalog_then_config(const fs::path& config_path, std::string_view content,
                                                     const fs::path& catalog_path,
                                                     std::string_view catalog_text) {
  const auto backup = _backup(config_path);
  _backup(catalog_path);
  std::optional<std::string> previous_catalog;
  std::error_code ec;
  // Our own file, put back if the configuration write fails: read up to the
  // size its backup just took (one too large to be used is what this mends).
  if (fs::exists(catalog_path, ec))
    previous_catalog = read_file_bytes(catalog_path, MAX_BACKUP_BYTES, catalog_path);
  _atomic_write(catalog_path, catalog_text);
  try {
    _atomic_write(config_path, content);
  } catch (...) {
    restore_catalog(catalog_path, previous_catalog);
    throw;
  }
  return backup;
}

Json configure_codex(std::string_view api_key, std::string_view selected_model) {
  const CheckedModels checked = _checked_models(api_key, selected_model, TOOL_CODEX);
  const SelectedRoot root_url = selected_root();
  const fs::path config_path = config_path_for(TOOL_CODEX);
  const fs::path catalog_path = config_path.parent_path() / ZEPHRA_CATALOG_FILE;

  toml::Document document = read_document(config_path);
  toml::Table& root = document.root();
  const bool repaired = remove_legacy_codex_profile(root);
  check_provider_tables(root);

  // Built first: a catalog too large to be read again refuses the connection
  // before anything is recorded or written.
  const std::string catalog_text = codex_catalog_text(checked.models);

  // The configuration as the user had it, minus the retired profile, before
  // any key of ours is set.
  remember_codex_connection(checked.key, Json(std::string(selected_model)), document.render());

  Json root_keys = Json::object();
  root_keys["model"] = std::string(selected_model);
  root_keys["model_provider"] = std::string(ZEPHRA_PROVIDER_NAME);
  root_keys["model_catalog_json"] = catalog_reference(get_codex_home());
  for (auto it = root_keys.begin(); it != root_keys.end(); ++it) root.set(it.key(), it.value());
  const Json provider = provider_keys({root_url.api_v1, checked.key, root_url.api_v1 + "/models"});
  set_provider(root, provider);

  const std::string content = document.render();
  check_written_text(content, root_keys, provider);

  const auto backup = write_catalog_then_config(config_path, content, catalog_path, catalog_text);

  Json details = Json::object();
  details["ok"] = true;
  details["tool"] = std::string(TOOL_CODEX);
  details["provider"] = std::string(ZEPHRA_PROVIDER_NAME);
  details["model"] = std::string(selected_model);
  details["models_count"] = checked.models.size();
  details["config_path"] = native_path_text(config_path);
  details["backup_path"] = backup ? Json(*backup) : Json(nullptr);
  details["repaired_legacy_profile"] = repaired;
  return details;
}

}  // namespace zephra
