/*
 * Answers shared questions about gateway URLs, API keys and configuration locations. URL and key
 * checks take plain text or JSON, with the JSON forms handing over to the text forms. The path
 * functions build on environment variables or the home folder and only compute a location; they
 * don't check that it exists.
 */
#include "core/vocabulary.h"

#include "core/errors.h"
#include "core/gateway_roots.h"
#include "core/unicode.h"
#include "platform/env.h"

namespace zephra {
namespace fs = std::filesystem;

std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

bool is_zephra_url(std::string_view url) {
  const std::string trimmed = strip_trailing_slashes(url);
  const GatewayRoots roots = gateway_roots();
  const SelectedRoot selected = selected_root();
  for (const std::string* root : {&roots.primary, &roots.legacy, &selected.base_url, &roots.alias}) {
    // An unset root would otherwise match an empty URL or a bare "/v1".
    if (root->empty()) continue;
    // For a root R this accepts "R", "R/" and "R/v1//", but not "R/v1/models": the whole text must
    // match, not a prefix.
    if (trimmed == *root || trimmed == *root + "/v1") return true;
  }
  return false;
}

bool is_zephra_url(const Json& url) {
  return url.is_string() && is_zephra_url(std::string_view(url.get_ref<const std::string&>()));
}

namespace {

bool has_key_form(std::string_view key) {
  std::string_view rest;
  if (key.starts_with("zp_live_"))
    rest = key.substr(8);
  else if (key.starts_with("zp_test_"))
    rest = key.substr(8);
  else
    return false;
  // A prefix alone is not a key.
  if (rest.empty()) return false;
  for (char c : rest) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string normalize_key(std::string_view api_key) {
  // Trimming comes first because the format check refuses white space anywhere.
  std::string key(strip_unicode_space(api_key));
  if (!has_key_form(key)) throw InvalidKeyError(std::string(INVALID_KEY_FORMAT_TEXT));
  return key;
}

std::string normalize_key(const Json& api_key) {
  if (api_key.is_string()) return normalize_key(std::string_view(api_key.get_ref<const std::string&>()));
  // A value that isn't text is passed on as empty, which fails the prefix check and so raises the
  // same InvalidKeyError as a badly formed key.
  return normalize_key(std::string_view());
}

std::string get_codex_home() {
  if (auto value = platform::get_env("CODEX_HOME")) return *value;
  return platform::path_to_utf8(platform::home_folder() / ".codex");
}

fs::path get_claude_home() {
  std::string text;
  if (auto value = platform::get_env("CLAUDE_CONFIG_DIR"))
    text = *value;
  else
    text = platform::path_to_utf8(platform::home_folder() / ".claude");
  // A leading "~" (alone or before a separator) is the home folder.
  if (text == "~" || text.starts_with("~/") || text.starts_with("~\\")) {
    fs::path home = platform::home_folder();
    // Covers "~" and "~" with just a separator. Longer text loses its first two characters, so
    // "~/x" becomes "x" under the home folder; "~name" is left unexpanded.
    if (text.size() <= 2) return home;
    return home / platform::path_from_utf8(text.substr(2));
  }
  return platform::path_from_utf8(text);
}

fs::path config_library() {
  auto local = platform::get_env("LOCALAPPDATA");
  // An empty value counts as missing, since it would otherwise produce a path relative to the
  // current folder.
  if (!local || local->empty()) throw ZephraEngineError(std::string(NO_LOCAL_USER_FOLDER_TEXT));
  return platform::path_from_utf8(*local) / "Claude-3p" / "configLibrary";
}

fs::path config_path_for(std::string_view tool) {
  if (tool == TOOL_CODEX) return platform::path_from_utf8(get_codex_home()) / "config.toml";
  if (tool == TOOL_CLAUDE_DESKTOP) return config_library() / "_meta.json";
  if (tool == TOOL_CLAUDE_CODE) return get_claude_home() / "settings.json";
  throw ZephraEngineError(std::string(UNSUPPORTED_TOOL_TEXT));
}

}  // namespace zephra
