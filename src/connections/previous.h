#pragma once
// The return to the provider a tool used before its first connection (an
// OpenRouter base URL, a third Codex provider...), from the original capture
// of its protected record, and the warning shown before a connection would
// replace another provider.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zephra {

// The provider the record's capture names when it was neither the gateway nor
// the vendor account: a Codex provider name, or the host of Claude Code's
// base URL. Claude Desktop captures nothing.
std::optional<std::string> captured_previous_provider(std::string_view tool, const Json& record);

// Status members for the page: {"provider", "previous_provider",
// "replace_warning"}; `mode` and `provider` are the tool's current ones.
Json previous_provider_members(std::string_view tool, const std::string& mode, const std::string& provider);

// Puts the captured values back exactly (and nothing else): {"tool", "mode":
// "previous", "provider", "config_path", "backup_path", "changed"}. Fails with
// the code "no_previous" when nothing was captured, "other_provider" when yet
// another provider is active now.
Json switch_to_previous(std::string_view tool);

}  // namespace zephra
