#pragma once
// "Testar": proves that a tool answers through the gateway as it is set up
// now, with the key, base URL and model read from the tool's own files (not
// from the page's form), on the tool's own wire API. Reads only.
#include <string_view>

#include "core/json.h"

namespace zephra {

// {"tool", "wire_api", "base_url", "model", "requested_model", "first_event_ms",
// "duration_ms"}. A tool that is not on the gateway fails with the code
// "not_connected"; the gateway test's failures pass on (gateway/tool_check.h).
Json test_connection(std::string_view tool);

}  // namespace zephra
