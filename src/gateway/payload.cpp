// The access check and the model list of one gateway root.
#include <string>

#include "core/constants.h"
#include "core/text.h"
#include "gateway/endpoints.h"
#include "gateway/texts.h"
#include "gateway/validation_internal.h"

namespace zephra {

Json parse_body(const std::string& body) {
  std::string text = decode_utf8_drop_bom(body);
  // Only one byte-order mark is dropped; the JSON reader would skip another.
  if (text.starts_with("\xEF\xBB\xBF")) throw MalformedDataError("a second byte-order mark");
  // Never written back as text: an integer beyond 64 bits in some metadata
  // member reads as its floating-point value (which no size rule takes)
  // instead of refusing the whole answer.
  return parse_json(text, BigIntegers::as_float);
}

std::vector<std::pair<std::string, std::string>> gateway_headers(const std::string& key) {
  return {{"Authorization", "Bearer " + key},
          {"User-Agent", "Zephra-Desktop/" + std::string(ZEPHRA_VERSION)},
          {"Accept", "application/json"}};
}

Json _gateway_payload(HttpSession& session, const std::string& base, const std::string& key) {
  const GatewayEndpoints endpoints = gateway_endpoints();
  HttpRequest request;
  request.headers = gateway_headers(key);

  request.url = base + "/v1/access/validate";
  _open_verified(session, request, endpoints.request_timeout, endpoints.request_deadline);
  const Json access = parse_body(session.read(ACCESS_CAP));
  const Json& ok = member_or_null(access, "ok");
  if (!access.is_object() || !ok.is_boolean() || !ok.get<bool>())
    throw Coded<NetworkError>("gateway_answer", std::string(texts::ACCESS_NOT_CONFIRMED));

  request.url = base + "/v1/models";
  _open_verified(session, request, endpoints.request_timeout, endpoints.request_deadline);
  Json models = parse_body(session.read(MODEL_LIST_CAP));
  session.close();
  if (!models.is_object()) throw Coded<NetworkError>("gateway_answer", std::string(texts::CATALOG_INVALID_RETRY));
  return models;
}

std::optional<Coded<InvalidKeyError>> _access_error(const HttpStatusError& failure) {
  Json body;
  try {
    body = parse_body(failure.read_body(ACCESS_CAP));
  } catch (const ConnectionFailure&) {
    return std::nullopt;
  } catch (const MalformedDataError&) {
    return std::nullopt;
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
  const Json& code = member_or_null(body, "code");
  if (!code.is_string()) return std::nullopt;
  for (const auto& refusal : texts::REFUSALS)
    if (code.get_ref<const std::string&>() == refusal.code)
      return Coded<InvalidKeyError>(std::string(refusal.kind), std::string(refusal.text));
  return std::nullopt;
}

}  // namespace zephra
