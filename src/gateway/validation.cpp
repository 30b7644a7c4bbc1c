/*
 * Checks an access key against the gateway, turns the answer into a model list and narrows it to
 * what a given tool can use. validate_zephra_key opens the session and passes it to
 * validate_zephra_key_on, which tries the selected root and, where allowed, the other, noting a
 * short code per kind of failure. A recognised key refusal or a rate limit ends the attempt at
 * once; other failures are reported together if no root answers. _checked_models repeats this
 * chain and then requires the chosen model to be in the list.
 */
#include "gateway/validation.h"

#include <algorithm>
#include <system_error>

#include "core/coded_error.h"
#include "core/gateway_roots.h"
#include "core/vocabulary.h"
#include "gateway/endpoints.h"
#include "gateway/icu_regex.h"
#include "gateway/selection.h"
#include "gateway/texts.h"
#include "gateway/unicode_text.h"
#include "gateway/validation_internal.h"

namespace zephra {
namespace {

// Keeps first-seen order without repeats: two roots that both fail with "SERVIDOR" leave a single
// entry.
void add_code(std::vector<std::string>& codes, const std::string& code) {
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

// Who failed when no root gave the models: a root that answered (badly)
// shows the network works; else a refused certificate; else the network.
std::string unreached_kind(const std::vector<std::string>& codes) {
  // The order of the tests decides, not the order of the codes: {"CERTIFICADO", "SERVIDOR"} gives
  // "gateway_error".
  auto has = [&codes](const char* code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  if (has("RESPOSTA")) return "gateway_answer";
  if (has("SERVIDOR")) return "gateway_error";
  if (has("CERTIFICADO")) return "certificate";
  return "network";
}

// {"SERVIDOR", "RESPOSTA"} becomes "SERVIDOR/RESPOSTA"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& codes) {
  std::string out;
  for (const auto& code : codes) out += (out.empty() ? "" : "/") + code;
  return out;
}

}  // namespace

ModelList validate_zephra_key_on(HttpSession& session, std::string_view api_key) {
  const std::string key = normalize_key(api_key);
  const GatewayEndpoints endpoints = gateway_endpoints();
  const std::string selected = select_gateway(session);
  std::vector<std::string> candidates{selected};
  // Only the primary root gets its fallback up front. The legacy root starts alone and may gain
  // the primary at the end of the loop.
  if (selected == endpoints.primary) candidates.push_back(endpoints.legacy);

  std::vector<std::string> codes;
  bool library_missing = false;
  std::optional<Json> answer;
  // The size is read anew each round because the loop body can append a candidate.
  for (std::size_t i = 0; i < candidates.size() && !answer; ++i) {
    const std::string base = candidates[i];
    try {
      answer = _gateway_payload(session, base, key);
      // Reached only once the payload has arrived, so a root that failed to deliver it is not
      // selected here.
      select_root(base);
      break;
    } catch (const HttpStatusError& failure) {
      // When _access_error gives nothing for a 401 or 403, the failure is noted as "SERVIDOR" and
      // the next candidate still gets its turn.
      if (failure.status() == 401 || failure.status() == 403)
        if (auto refusal = _access_error(failure)) throw *refusal;
      if (failure.status() == 429) throw Coded<NetworkError>("rate_limited", std::string(texts::TOO_MANY_ATTEMPTS));
      add_code(codes, "SERVIDOR");
    } catch (const ConnectionFailure& failure) {
      // Accumulated over the roots, so a different failure on the second one does not hide a
      // missing library on the first.
      library_missing |= failure.reason() == ConnectionFailure::Reason::library;
      add_code(codes, _connection_code(failure));
    } catch (const std::system_error& failure) {
      add_code(codes, _connection_code(failure));
    } catch (const MalformedDataError&) {
      add_code(codes, "RESPOSTA");
    } catch (const NetworkError&) {
      add_code(codes, "RESPOSTA");
    }
    // The marker may have failed for a moment: once the legacy root failed
    // too, ask it again and try the primary root when it now confirms.
    if (base == endpoints.legacy && candidates.size() == 1 && select_gateway(session) == endpoints.primary)
      candidates.push_back(endpoints.primary);
  }
  session.close();
  // Tested before the general error, so a missing library is reported by its own code and not as a
  // network failure.
  if (!answer && library_missing) throw Coded<NetworkError>("missing_library", std::string(texts::LIBRARY_MISSING));
  if (!answer)
    throw Coded<NetworkError>(unreached_kind(codes), std::string(texts::CANNOT_CONNECT_PREFIX) + joined(codes) + ".");
  return _model_entries(*answer);
}

ModelList validate_zephra_key(std::string_view api_key) {
  const std::string key = normalize_key(api_key);  // refuse a malformed key before any network use
  // The optional lets the session be built inside the try block and live beyond it, so the catch
  // covers construction only.
  std::optional<HttpSession> session;
  try {
    session.emplace(Trust::system_and_mozilla);
  } catch (const ConnectionFailure& failure) {
    if (failure.reason() != ConnectionFailure::Reason::library) throw;
    throw Coded<NetworkError>("missing_library", std::string(texts::LIBRARY_MISSING));
  }
  return validate_zephra_key_on(*session, key);
}

ModelList models_for_tool(const ModelList& models, std::string_view tool) {
  (void)config_path_for(tool);  // refuses an unknown tool; "claude-desktop" needs LOCALAPPDATA
  if (tool == TOOL_CODEX) return models;
  // Static, so the pattern object is created on the first call that gets here and shared by later
  // ones.
  static SharedIcuRegex claude(u"claude|sonnet|opus|haiku", true);
  ModelList kept;
  for (const auto& model : models) {
    const Json& id = member_or_null(model, "id");
    const Json& name = member_or_null(model, "name");
    // Id and name are searched as one text, so a match in either keeps the model. The space stops
    // the end of one and the start of the other from forming a keyword. Values that are not
    // strings are searched as their JSON text, and a null name adds nothing.
    std::string text = id.is_string() ? id.get<std::string>() : id.dump();
    text += " ";
    if (name.is_string())
      text += name.get<std::string>();
    else if (!name.is_null())
      text += name.dump();
    if (claude.search(to_utf16(text))) kept.push_back(model);
  }
  if (kept.empty()) throw Coded<ZephraEngineError>("no_claude_models", std::string(texts::NO_CLAUDE_MODEL));
  return kept;
}

std::string default_model_for(const ModelList& models, std::string_view tool) {
  // Compared with a lower-cased id, so these must stay in lower case. "Claude-Sonnet-5" matches
  // "sonnet", and the id is returned with its own capitals.
  const std::u16string preferred =
      (tool == TOOL_CLAUDE_CODE || tool == TOOL_CLAUDE_DESKTOP) ? u"sonnet" : u"gpt-6-astra[1m]";
  for (const auto& model : models) {
    const Json& id = member_or_null(model, "id");
    if (id.is_string() && lower_case(to_utf16(id.get<std::string>())).find(preferred) != std::u16string::npos)
      return id.get<std::string>();
  }
  // at(0) throws std::out_of_range for an empty list.
  const Json& first = member_or_null(models.at(0), "id");
  return first.is_string() ? first.get<std::string>() : first.dump();
}

CheckedModels _checked_models(std::string_view api_key, std::string_view selected_model,
                              std::string_view tool) {
  std::string key = normalize_key(api_key);
  // The list is narrowed to the tool first, so a model the key can reach but the tool cannot use
  // also ends as model_unavailable.
  ModelList models = models_for_tool(validate_zephra_key(key), tool);
  const bool offered = std::any_of(models.begin(), models.end(), [&](const Json& model) {
    const Json& id = member_or_null(model, "id");
    // An exact match, case included, unlike the search in default_model_for; an id that is not a
    // string does not count.
    return id.is_string() && id.get_ref<const std::string&>() == selected_model;
  });
  if (!offered) throw Coded<ZephraEngineError>("model_unavailable", std::string(texts::MODEL_NOT_AVAILABLE));
  return {std::move(key), std::move(models)};
}

}  // namespace zephra
