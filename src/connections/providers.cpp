/*
 * Sorts parsed tool configuration into a mode and a provider name. The three classifiers take
 * values that are already parsed and return strings of their own, so a result outlives its input.
 * What matches neither the gateway nor the vendor account becomes "other", and for the two Claude
 * tools a base URL is then cut down to its host by url_host.
 */
#include "connections/providers.h"

#include "core/constants.h"
#include "core/vocabulary.h"

namespace zephra {

namespace {

std::string lower_ascii(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A missing value and a value that is not a string both give null, so codex_provider checks for
// presence first. The pointer leads into the value and is valid only while that lives.
const std::string* plain_string(const toml::Plain* value) {
  return value && value->is_string() ? &std::get<std::string>(value->value) : nullptr;
}

}  // namespace

std::string url_host(std::string_view url) {
  std::string_view rest = url;
  const auto scheme = rest.find("://");
  if (scheme == std::string_view::npos) return strip_trailing_slashes(url);
  rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // An IPv6 host has colons of its own, so it must return before the port cut below: "[::1]:9"
  // gives "[::1]".
  if (rest.starts_with("[")) {
    const auto close = rest.find(']');
    return lower_ascii(
        std::string(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1)));
  }
  rest = rest.substr(0, rest.find(':'));
  if (rest.empty()) return strip_trailing_slashes(url);
  return lower_ascii(std::string(rest));
}

std::string tool_display_name(std::string_view tool) {
  if (tool == TOOL_CODEX) return "Codex";
  if (tool == TOOL_CLAUDE_CODE) return "Claude Code CLI";
  if (tool == TOOL_CLAUDE_DESKTOP) return "Claude Desktop";
  return std::string(tool);
}

ProviderView codex_provider(const toml::Plain& config) {
  std::string provider = "openai";
  bool named = true;
  if (const toml::Plain* root = config.find("model_provider")) {
    const std::string* text = plain_string(root);
    named = text != nullptr;
    if (text) provider = *text;
  }
  // A selected profile of the user's may send Codex elsewhere.
  const toml::Plain* profiles = config.find("profiles");
  // The profile overrides the root only when it has a model_provider itself. A non-text one there
  // clears `named` even if the root was text, and a text one sets it again.
  if (const std::string* selected = plain_string(config.find("profile")); selected && profiles) {
    if (const toml::Plain* profile = profiles->find(*selected)) {
      if (const toml::Plain* p = profile->find("model_provider")) {
        const std::string* text = plain_string(p);
        named = text != nullptr;
        if (text) provider = *text;
      }
    }
  }
  if (!named) return {"other", ""};
  if (provider == ZEPHRA_PROVIDER_NAME) return {"api", provider};
  if (provider == "openai") return {"account", provider};
  return {"other", provider};
}

std::optional<ProviderView> claude_code_provider(const Json& settings) {
  if (!settings.is_object()) return std::nullopt;
  const Json& env = member_or_null(settings, "env");
  if (!env.is_null() && !env.is_object()) return std::nullopt;
  const Json& url = member_or_null(env, "ANTHROPIC_BASE_URL");
  if (!url.is_null() && !url.is_string()) return std::nullopt;
  const std::string text = url.is_string() ? strip_trailing_slashes(url.get<std::string>()) : std::string();
  if (is_zephra_url(std::string_view(text))) return ProviderView{"api", std::string(ZEPHRA_PROVIDER_NAME)};
  if (text.empty() || text == ANTHROPIC_PUBLIC_API_URL) return ProviderView{"account", "anthropic"};
  return ProviderView{"other", url_host(text)};
}

ProviderView desktop_profile_provider(const Json& profile) {
  const Json& provider = member_or_null(profile, "inferenceProvider");
  const Json& url = member_or_null(profile, "inferenceGatewayBaseUrl");
  // A "gateway" whose URL is not zephra's falls through to "other" with that URL's host.
  if (provider == "gateway" && is_zephra_url(url)) return {"api", std::string(ZEPHRA_PROVIDER_NAME)};
  if (!is_set(provider)) return {"account", "anthropic"};
  if (url.is_string() && !url.get_ref<const std::string&>().empty())
    return {"other", url_host(url.get<std::string>())};
  return {"other", provider.is_string() ? provider.get<std::string>() : std::string()};
}

}  // namespace zephra
