/*
 * Builds the model entries for the desktop profile from the gateway's list. Two passes over the
 * list, rather than a sort, bring the selected model to the front.
 */
#include "desktop/desktop_models.h"

#include "desktop/processes.h"  // lower_case
#include "gateway/display_names.h"

namespace zephra {

namespace {

bool has_million_context(const Json& model) {
  const std::string id = model.at("id").get<std::string>();
  if (lower_case(id).find("[1m]") != std::string::npos) return true;
  // Presence alone decides which member counts: a null "context_tokens" beside a "context_length"
  // of 2000000 is not a number, so the model does not qualify.
  Json size = 0;
  if (model.contains("context_tokens"))
    size = model["context_tokens"];
  else if (model.contains("context_length"))
    size = model["context_length"];
  return size.is_number() && size.get<double>() >= 1000000.0;
}

Json entry_for(const Json& model) {
  const std::string id = model.at("id").get<std::string>();
  const Json& name = member_or_null(model, "name");
  Json entry = Json::object();
  entry["name"] = id;
  entry["labelOverride"] =
      display_name(id, name.is_string() ? std::optional<std::string>(name.get<std::string>()) : std::nullopt);
  if (has_million_context(model)) {
    entry["supports1m"] = true;
    entry["prefer1m"] = true;
  }
  return entry;
}

bool is_selected(const Json& model, std::string_view selected) {
  const Json& id = member_or_null(model, "id");
  return id.is_string() && id.get_ref<const std::string&>() == selected;
}

}  // namespace

Json desktop_models(const ModelList& models, std::string_view selected) {
  Json out = Json::array();
  for (const Json& model : models)
    if (is_selected(model, selected)) out.push_back(entry_for(model));
  // This is the exact complement of the first pass, so no model is lost or doubled. If the
  // selected id is not in the list, the original order stands.
  for (const Json& model : models)
    if (!is_selected(model, selected)) out.push_back(entry_for(model));
  return out;
}

}  // namespace zephra
