#pragma once
// The status as the page and the CLI show it: the tool's ConnectionStatus,
// then whether the tool can be connected on this system, the provider it uses
// now, the provider a return to the previous one would bring back, and the
// warning to show before a connection replaces another provider.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zephra {

// Why the tool cannot be connected here (Claude Desktop off Windows), or nothing.
std::optional<std::string> tool_unavailable_reason(std::string_view tool);

// connection_status(tool) followed by "available", "unavailable_reason" (only
// when not available), "provider", "previous_provider", "replace_warning".
Json connection_overview(std::string_view tool);

}  // namespace zephra
