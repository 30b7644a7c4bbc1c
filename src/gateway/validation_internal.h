#pragma once
// The steps of a key validation, for tests and benchmarks.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/coded_error.h"
#include "core/errors.h"
#include "core/json.h"
#include "gateway/http_session.h"
#include "gateway/validation.h"

namespace zephra {

inline constexpr std::size_t ACCESS_CAP = 65536;        // access answer and error bodies
inline constexpr std::size_t MODEL_LIST_CAP = 4194304;  // model list

// The headers of the access check and the model list, in the order they are
// sent: Authorization "Bearer " + key, User-Agent, Accept.
std::vector<std::pair<std::string, std::string>> gateway_headers(const std::string& key);
// The access check then the model list on `base`, on `session`. Returns the
// model answer (an object). Throws HttpStatusError, ConnectionFailure,
// MalformedDataError or NetworkError.
Json _gateway_payload(HttpSession& session, const std::string& base, const std::string& key);
// The refusal a 401/403 answer carries in its body's "code", if it is a known
// one, with its failure kind ("key_expired"...).
std::optional<Coded<InvalidKeyError>> _access_error(const HttpStatusError& failure);
// The ModelEntry list of a model answer (steps after the walk). Throws NetworkError.
ModelList _model_entries(const Json& answer);
// One ModelEntry from the gateway's model object and the answer's "models" member.
Json _model_entry(const Json& model, const Json& metadata_list);
// validate_zephra_key on a given session (one TLS connection per root).
ModelList validate_zephra_key_on(HttpSession& session, std::string_view api_key);

// Decodes (one leading BOM dropped) and parses a JSON body; MalformedDataError otherwise.
Json parse_body(const std::string& body);

}  // namespace zephra
