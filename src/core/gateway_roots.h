#pragma once
// Which gateway roots this process knows, and which one is selected.
//
// The known roots default to the program's constants. Tests and the demo aim
// them at a loopback simulator once, at start, before any other thread runs.
// The selected pair ZEPHRA_BASE_URL / ZEPHRA_API_V1 is read and replaced as one
// unit, so no reader ever sees the root of one selection with the API root of
// another; the last replacement wins.
#include <string>

namespace zephra {

struct GatewayRoots {
  std::string primary;        // ZEPHRA_PRIMARY_URL
  std::string legacy;         // ZEPHRA_LEGACY_URL
  std::string alias;          // ZEPHRA_ALIAS_URL (recognised, never called)
  std::string deployment_id;  // ZEPHRA_DEPLOYMENT_ID
};

GatewayRoots default_gateway_roots();
GatewayRoots gateway_roots();
// Replaces the known roots and resets the selection to the primary root.
void set_gateway_roots(const GatewayRoots& roots);

struct SelectedRoot {
  std::string base_url;  // ZEPHRA_BASE_URL
  std::string api_v1;    // ZEPHRA_API_V1 = base_url + "/v1"
};

SelectedRoot selected_root();
// Selects `root` (the primary or the legacy root): base = root, api = root + "/v1".
void select_root(const std::string& root);

}  // namespace zephra
