#pragma once
// Which gateway root to use: the primary root when it serves the deployment
// marker we trust, else the legacy root.
#include <string>

#include "gateway/http_session.h"

namespace zephra {

inline constexpr const char* DEPLOYMENT_MARKER_PATH = "/.well-known/zephraondara-br.json";
inline constexpr std::size_t MARKER_CAP = 4096;

// Reads the marker (no credential, marker time-out, first 4096 bytes), selects
// the primary or the legacy root as the process-wide pair and returns it.
// Never fails. The marker is read again on every call.
std::string select_gateway();
// The same on `session`, so the requests that follow can reuse its connection.
std::string select_gateway(HttpSession& session);

}  // namespace zephra
