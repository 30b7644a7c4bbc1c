// The ModelEntry list built from the gateway's model answer.
#include <unicode/utf8.h>

#include <set>

#include "core/text.h"
#include "gateway/display_names.h"
#include "gateway/texts.h"
#include "gateway/unicode_text.h"
#include "gateway/validation_internal.h"

namespace zephra {
namespace {

// A usable id: text with a character that is not white space, and no control
// character (C0, DEL, C1) or bidirectional formatting character: the id goes
// into the tools' files as it is and is shown on terminals.
bool usable_id(const std::string& id) {
  if (has_control_or_bidi(id)) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(id.data());
  const auto length = static_cast<int32_t>(id.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !is_space_char(static_cast<char32_t>(c))) return true;
  }
  return false;
}

}  // namespace

Json _model_entry(const Json& model, const Json& metadata_list) {
  const Json& id = model["id"];
  const Json* metadata = &model;
  if (metadata_list.is_array()) {
    for (const auto& candidate : metadata_list) {
      const Json& slug = member_or_null(candidate, "slug");
      if (slug.is_string() && slug == id) {
        metadata = &candidate;
        break;
      }
    }
  }
  Json entry = model;
  // The names are shown and copied into the Codex catalog: escape sequences
  // and bidirectional overrides from the gateway never get that far.
  for (const char* member : {"display_name", "name"}) {
    auto it = entry.find(member);
    if (it != entry.end() && it->is_string()) *it = without_control_or_bidi(it->get_ref<const std::string&>());
  }
  entry["_codex_metadata"] = *metadata;  // in place when the gateway sent one
  entry["name"] = model_label(entry);    // in place of the gateway's "name", else last
  return entry;
}

ModelList _model_entries(const Json& answer) {
  static const Json empty = Json::array();
  const Json* raw = &empty;
  if (answer.contains("data"))
    raw = &answer["data"];
  else if (answer.contains("models"))
    raw = &answer["models"];
  if (!raw->is_array()) throw Coded<NetworkError>("gateway_answer", std::string(texts::CATALOG_INVALID));
  const Json& metadata_list = member_or_null(answer, "models");

  ModelList entries;
  std::set<std::string> taken;
  for (const auto& model : *raw) {
    const Json& id = member_or_null(model, "id");
    if (!id.is_string()) continue;
    const std::string& text = id.get_ref<const std::string&>();
    if (!usable_id(text) || taken.count(text)) continue;
    taken.insert(text);
    entries.push_back(_model_entry(model, metadata_list));
  }
  if (entries.empty()) throw Coded<NetworkError>("no_models", std::string(texts::NO_MODELS));
  return entries;
}

}  // namespace zephra
