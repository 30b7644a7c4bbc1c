#include "connections/status.h"

#include <filesystem>

#include "core/constants.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "desktop/library.h"
#include "desktop/policy.h"
#include "memory/store.h"
#include "platform/env.h"
#include "toml/plain.h"
#include "tools/codex_catalog.h"
#include "tools/codex_config.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

struct ModeAndModel {
  std::string mode;
  Json model = "";
  bool needs_repair = false;
  std::string repair_reason;  // what needs repair, when it does
};

// Any ZephraEngineError of the record counts as having no record.
Json record_or_empty(std::string_view tool) {
  try {
    return read_state(tool);
  } catch (const ZephraEngineError&) {
    return Json::object();
  }
}

ModeAndModel claude_desktop_status() {
  check_managed_policy();
  const fs::path library = config_library();
  const Json meta = _read_meta(library);
  Json profile = Json::object();
  const Json& applied = member_or_null(meta, "appliedId");
  if (is_profile_id(applied)) profile = _read_json_object(profile_path(library, applied.get<std::string>()));

  ModeAndModel out;
  const Json& provider = member_or_null(profile, "inferenceProvider");
  if (provider == "gateway" && is_zephra_url(member_or_null(profile, "inferenceGatewayBaseUrl")))
    out.mode = "api";
  else if (is_set(provider))
    out.mode = "other";
  else
    out.mode = "account";

  // Our profiles always hold an array; anything else names no model.
  const Json& models = member_or_null(profile, "inferenceModels");
  if (is_set(models) && models.is_array()) {
    const Json& first = models.front();
    if (first.is_object())
      out.model = first.contains("name") ? first["name"] : Json("");
    else
      out.model = first;
  }
  return out;
}

// Reads "env" of Claude Code's settings: absent is {}, a non-object refused.
const Json& claude_env(const Json& settings) {
  static const Json empty = Json::object();
  auto it = settings.find("env");
  if (it == settings.end()) return empty;
  if (!it->is_object()) throw ZephraEngineError(std::string(CLAUDE_TERMINAL_ENV_INVALID_TEXT));
  return *it;
}

ModeAndModel claude_code_status() {
  const Json settings = _read_json_object(config_path_for(TOOL_CLAUDE_CODE));
  const Json& env = claude_env(settings);
  std::string url;
  if (auto it = env.find("ANTHROPIC_BASE_URL"); it != env.end()) {
    // A null URL sets nothing, as the return to the account also reads it (and
    // may put it back there, when the original capture held it).
    if (!it->is_null() && !it->is_string()) throw MalformedDataError("ANTHROPIC_BASE_URL is not text");
    if (it->is_string()) url = it->get<std::string>();
  }
  url = strip_trailing_slashes(url);

  ModeAndModel out;
  if (is_zephra_url(std::string_view(url)))
    out.mode = "api";
  else if (url.empty() || url == ANTHROPIC_PUBLIC_API_URL)
    out.mode = "account";
  else
    out.mode = "other";
  if (auto it = settings.find("model"); it != settings.end()) out.model = *it;
  return out;
}

// A value as the status shows it. TOML dates and times have no JSON form:
// shown as written rather than failing the whole status; anything else with
// no JSON form (inf, nan, a date inside an array) shows as nothing.
Json shown_value(const toml::Plain& value) {
  if (const auto* when = std::get_if<toml::Datetime>(&value.value)) return Json(when->to_string());
  try {
    return toml::to_json(value);
  } catch (const MalformedDataError&) {
    return Json(nullptr);
  }
}

ModeAndModel codex_status() {
  const toml::Plain config = read_codex_config();
  const toml::Plain* root_provider = config.find("model_provider");
  const toml::Plain* root_profile = config.find("profile");
  const toml::Plain* profiles = config.find("profiles");
  if (profiles && !profiles->is_table()) throw MalformedDataError("profiles is not a table");

  // The selected profile may send Codex elsewhere than the root provider. Only
  // a root "profile" selects one: without it no profile applies, as in Codex
  // itself, so a [profiles.""] table is never taken for the selection.
  Json provider = root_provider ? shown_value(*root_provider) : Json("openai");
  if (profiles && root_profile && root_profile->is_string()) {
    if (const toml::Plain* selected = profiles->find(std::get<std::string>(root_profile->value))) {
      if (!selected->is_table()) throw MalformedDataError("the selected profile is not a table");
      if (const toml::Plain* p = selected->find("model_provider")) provider = shown_value(*p);
    }
  }

  ModeAndModel out;
  // The retired profile form still in the file.
  out.needs_repair = (root_profile && root_profile->is_string() &&
                      std::get<std::string>(root_profile->value) == ZEPHRA_PROVIDER_NAME) ||
                     (profiles && profiles->find(ZEPHRA_PROVIDER_NAME) != nullptr);
  if (out.needs_repair) out.repair_reason = "o perfil antigo zephra ainda está no config.toml";
  if (provider == ZEPHRA_PROVIDER_NAME)
    out.mode = "api";
  else if (provider == "openai")
    out.mode = "account";
  else
    out.mode = "other";

  if (out.mode == "api" && !out.needs_repair) {
    const toml::Plain* catalog = config.find("model_catalog_json");
    if (!catalog || !catalog->is_string()) {
      out.needs_repair = true;
      out.repair_reason = "o config.toml não aponta o catálogo de modelos (model_catalog_json)";
    } else {
      const std::string& path = std::get<std::string>(catalog->value);
      if (!is_absolute_native_path(path)) {
        out.needs_repair = true;
        out.repair_reason = "o caminho do catálogo de modelos (model_catalog_json) não é absoluto";
      } else if (catalog_needs_repair(platform::path_from_utf8(path))) {
        out.needs_repair = true;
        out.repair_reason = "o catálogo de modelos " + path + " falta ou seria recusado pelo Codex";
      }
    }
  }
  if (const toml::Plain* model = config.find("model")) out.model = shown_value(*model);
  return out;
}

}  // namespace

toml::Plain read_codex_config() {
  const fs::path path = config_path_for(TOOL_CODEX);
  // A link to nothing is refused by name, as connecting and the return do,
  // never read as "no file" (which would show the account).
  if (!file_is_present(path)) return toml::Plain{toml::Plain::Table{}};
  const std::string bytes = read_file_bytes(path);
  try {
    return toml::parse_plain(decode_utf8_drop_bom(bytes));
  } catch (const MalformedDataError& refusal) {
    // The same text, with line and column, as connecting gives.
    throw ZephraEngineError(codex_toml_invalid_text(refusal));
  }
}

bool is_absolute_windows_path(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (p.size() >= 3 && letter(p[0]) && p[1] == ':' && sep(p[2])) return true;
  // \\server\share, optionally followed by a separator and more.
  if (p.size() >= 2 && sep(p[0]) && sep(p[1])) {
    size_t i = 2;
    size_t server = i;
    while (i < p.size() && !sep(p[i])) ++i;
    if (i == server || i >= p.size()) return false;
    size_t share = ++i;
    while (i < p.size() && !sep(p[i])) ++i;
    return i > share;
  }
  return false;
}

bool is_absolute_native_path(std::string_view path) {
#ifdef _WIN32
  return is_absolute_windows_path(path);
#else
  return !path.empty() && path.front() == '/';
#endif
}

std::optional<std::string> repair_reason(std::string_view tool) {
  if (tool != TOOL_CODEX) return std::nullopt;
  ModeAndModel state = codex_status();
  if (!state.needs_repair) return std::nullopt;
  return state.repair_reason;
}

Json connection_status(std::string_view tool) {
  const Json record = record_or_empty(tool);
  ModeAndModel state;
  if (tool == TOOL_CLAUDE_DESKTOP)
    state = claude_desktop_status();
  else if (tool == TOOL_CLAUDE_CODE)
    state = claude_code_status();
  else if (tool == TOOL_CODEX)
    state = codex_status();
  else
    throw ZephraEngineError(std::string(UNKNOWN_TOOL_TEXT));

  Json status = Json::object();
  status["tool"] = std::string(tool);
  status["mode"] = state.mode;
  status["model"] = state.model;
  status["has_saved_connection"] =
      is_set(member_or_null(record, "api_key")) && is_set(member_or_null(record, "model"));
  status["needs_repair"] = state.needs_repair;
  return status;
}

}  // namespace zephra
