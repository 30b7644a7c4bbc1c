#include "connections/dispatch.h"

#include <filesystem>

#include "connections/account.h"
#include "connections/backups.h"
#include "connections/status.h"
#include "connections/previous.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "desktop/gateway_profile.h"
#include "memory/store.h"
#include "toml/plain.h"
#include "tools/claude_code.h"
#include "tools/codex_config.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

Json with_mode_api(Json details) {
  details["mode"] = "api";
  return details;
}

// The "set" test on plain TOML values.
bool plain_is_set(const toml::Plain* p) {
  if (!p) return false;
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return !v.empty();
        else if constexpr (std::is_same_v<T, bool>) return v;
        else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) return v != 0;
        else if constexpr (std::is_same_v<T, toml::Plain::Array> || std::is_same_v<T, toml::Plain::Table>)
          return !v.empty();
        else return true;
      },
      p->value);
}

struct FileConnection {
  std::string key;
  std::string model;
};

// The gateway key and model still written in Codex's own file, if any.
std::optional<FileConnection> codex_connection_in_file() {
  const toml::Plain config = read_codex_config();
  auto table_member = [](const toml::Plain* table, std::string_view key) -> const toml::Plain* {
    return table && table->is_table() ? table->find(key) : nullptr;
  };
  const toml::Plain* provider = table_member(config.find("model_providers"), ZEPHRA_PROVIDER_NAME);
  const toml::Plain* key = table_member(provider, "experimental_bearer_token");
  const toml::Plain* model = config.find("model");
  // A model that the root does not set may still sit in the retired profile.
  if (!plain_is_set(model)) model = table_member(table_member(config.find("profiles"), ZEPHRA_PROVIDER_NAME), "model");
  if (!key || !key->is_string() || !model || !model->is_string() || !plain_is_set(model)) return std::nullopt;
  const std::string& k = std::get<std::string>(key->value);
  if (!k.starts_with("zp_live_") && !k.starts_with("zp_test_")) return std::nullopt;
  return FileConnection{k, std::get<std::string>(model->value)};
}

Json configure_unpruned(std::string_view tool, std::string_view api_key, std::string_view selected_model) {
  if (tool == TOOL_CLAUDE_DESKTOP) return configure_claude_desktop(api_key, selected_model);
  if (tool == TOOL_CLAUDE_CODE) return configure_claude_code(api_key, selected_model);
  if (tool == TOOL_CODEX) return configure_codex(api_key, selected_model);
  throw ZephraEngineError(std::string(UNSUPPORTED_TOOL_TEXT));
}

Json switch_unpruned(std::string_view tool, std::string_view mode);

}  // namespace

// Each write left copies of the files it replaced: the oldest go once it
// succeeded (connections/backups.h says which stay).
Json configure_tool(std::string_view tool, std::string_view api_key, std::string_view selected_model) {
  Json details = configure_unpruned(tool, api_key, selected_model);
  prune_backups(tool);
  return details;
}

Json switch_mode(std::string_view tool, std::string_view mode) {
  Json answer = switch_unpruned(tool, mode);
  prune_backups(tool);
  return answer;
}

namespace {

Json switch_unpruned(std::string_view tool, std::string_view mode) {
  // Refuses an unknown tool and a missing LOCALAPPDATA before anything else.
  (void)_state_path(tool);

  if (mode == "api") {
    const Json record = read_state(tool);
    const bool saved = is_set(member_or_null(record, "api_key")) && is_set(member_or_null(record, "model"));
    if (tool == TOOL_CODEX && !saved) {
      if (auto found = codex_connection_in_file()) return with_mode_api(configure_codex(found->key, found->model));
    }
    if (!saved) {
      Json answer = Json::object();
      answer["needs_key"] = true;
      answer["tool"] = std::string(tool);
      answer["mode"] = "api";
      return answer;
    }
    const Json& key = record["api_key"];
    const Json& model = record["model"];
    return with_mode_api(configure_unpruned(tool, key.is_string() ? key.get<std::string>() : std::string(),
                                        model.is_string() ? model.get<std::string>() : model.dump()));
  }
  // "previous": back to the provider the tool had before its first connection.
  if (mode == "previous") return switch_to_previous(tool);
  if (mode != "account") throw ZephraEngineError(std::string(UNKNOWN_MODE_TEXT));
  if (tool == TOOL_CLAUDE_DESKTOP) return disconnect_claude_desktop();
  if (tool == TOOL_CLAUDE_CODE) return disconnect_claude_code();
  // A config.toml that does not load is refused with its own text (line and
  // column) before the return reads it again.
  (void)read_codex_config();
  return disconnect_codex();
}

}  // namespace
}  // namespace zephra
