/*
 * Decides which gateway root the program uses by fetching a small JSON marker from the primary
 * root and comparing two of its members with the configured endpoints. The legacy root is the
 * starting choice and gives way only to an exact match, so a failed request, a bad answer and a
 * mismatch end the same way. The choice is then stored with select_root and returned.
 */
#include "gateway/selection.h"

#include <system_error>

#include "core/errors.h"
#include "core/gateway_roots.h"
#include "core/json.h"
#include "core/text.h"
#include "gateway/endpoints.h"

namespace zephra {
namespace {

bool marker_confirms_primary(const std::string& body, const GatewayEndpoints& endpoints) {
  // Strict UTF-8, and a byte-order mark is not skipped: it makes the marker fail.
  if (!is_valid_utf8(body) || body.starts_with("\xEF\xBB\xBF")) return false;
  // Malformed JSON throws here; select_gateway catches it and keeps the legacy root.
  const Json marker = parse_json(body);
  if (!marker.is_object()) return false;
  const Json& deployment = member_or_null(marker, "deployment");
  const Json& api_base = member_or_null(marker, "api_base");
  return deployment.is_string() && deployment.get_ref<const std::string&>() == endpoints.deployment_id &&
         api_base.is_string() && api_base.get_ref<const std::string&>() == endpoints.primary;
}

}  // namespace

std::string select_gateway(HttpSession& session) {
  const GatewayEndpoints endpoints = gateway_endpoints();
  std::string selected = endpoints.legacy;
  try {
    HttpRequest request;
    request.url = endpoints.primary + DEPLOYMENT_MARKER_PATH;
    request.headers = {{"Accept", "application/json"}};
    _open_verified(session, request, endpoints.marker_timeout, endpoints.marker_deadline);
    if (marker_confirms_primary(session.read(MARKER_CAP), endpoints)) selected = endpoints.primary;
  } catch (const ConnectionFailure&) {
  } catch (const HttpStatusError&) {
  } catch (const MalformedDataError&) {
  } catch (const std::system_error&) {
  }
  // Reached after a caught failure too, so both outcomes close the session.
  session.close();
  select_root(selected);
  return selected;
}

std::string select_gateway() {
  HttpSession session(Trust::system_and_mozilla);
  return select_gateway(session);
}

}  // namespace zephra
