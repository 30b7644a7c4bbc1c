#pragma once
// Where a tool configuration sends its requests, named for the user: the
// gateway ("zephra"), the vendor account ("openai" for Codex, "anthropic" for
// the Claude tools), or another provider by the name the file gives it (a
// Codex provider name, or the host of a base URL: "openrouter.ai").
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "toml/plain.h"

namespace zephra {

struct ProviderView {
  std::string mode;      // "api", "account" or "other"
  std::string provider;  // as above; may be empty for "other" when nothing names it
};

ProviderView codex_provider(const toml::Plain& config);
// `settings` is Claude Code's settings object; an "env" that is not an object
// or a non-text base URL reads as a file we cannot classify (nullopt).
std::optional<ProviderView> claude_code_provider(const Json& settings);
// A Claude Desktop profile file's content.
ProviderView desktop_profile_provider(const Json& profile);

// The host of an http(s) URL ("https://user@Host:8443/x" → "host"); the text
// itself, trimmed of trailing "/", when it has no recognisable host.
std::string url_host(std::string_view url);

// "Codex", "Claude Code CLI", "Claude Desktop".
std::string tool_display_name(std::string_view tool);

}  // namespace zephra
