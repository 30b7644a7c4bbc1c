#include "tools/codex_catalog.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gateway/display_names.h"

namespace zephra {

namespace {

constexpr std::string_view kDescription = "Modelo Zephra Ondara";
constexpr std::string_view kBaseInstructions = "Help the user complete their programming tasks accurately.";

// Copied from the model's Codex metadata when present; the first four replace
// a fixed default in its place, the others follow "upgrade" in this order.
constexpr std::array<std::string_view, 6> kOptionalCopies = {
    "model_instructions_template", "model_instructions",           "input_modalities",
    "apply_patch_tool_type",       "supports_parallel_tool_calls", "supports_reasoning_effort_updates"};

bool is_openai_family(const Json& record) {
  const Json& id = member_or_null(record, "id");
  if (!id.is_string()) return false;
  std::string lower = id.get<std::string>().substr(0, 4);
  // Only ASCII letters can lower-case into these prefixes.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.starts_with("gpt-") || lower.starts_with("o1") || lower.starts_with("o3") ||
         lower.starts_with("o4");
}

const Json& metadata_of(const Json& record) {
  const Json& meta = member_or_null(record, "_codex_metadata");
  return meta.is_object() ? meta : record;
}

std::string_view known_description(std::string_view effort) {
  for (const auto& [name, text] : EFFORT_DESCRIPTIONS)
    if (name == effort) return text;
  return {};
}

// Accepted levels, each {"effort", "description"}, in order, without repeats.
Json reasoning_levels(const Json& meta) {
  Json levels = Json::array();
  const Json& given = member_or_null(meta, "supported_reasoning_levels");
  if (!given.is_array()) return levels;
  std::vector<std::string> seen;
  for (const Json& element : given) {
    const Json* effort = nullptr;
    if (element.is_string())
      effort = &element;
    else if (element.is_object() && element.contains("effort"))
      effort = &element["effort"];
    if (effort == nullptr || !effort->is_string()) continue;
    const std::string& name = effort->get_ref<const std::string&>();
    if (!is_valid_effort(name) || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);

    std::string description;
    const Json& own = member_or_null(element, "description");
    if (own.is_string() && !own.get_ref<const std::string&>().empty())
      description = own.get<std::string>();
    else if (auto known = known_description(name); !known.empty())
      description = std::string(known);
    else
      description = name;
    levels.push_back(Json::object({{"effort", name}, {"description", description}}));
  }
  return levels;
}

std::string default_level(const Json& meta, const Json& levels) {
  auto accepted = [&](std::string_view effort) {
    for (const Json& level : levels)
      if (level["effort"].get_ref<const std::string&>() == effort) return true;
    return false;
  };
  const Json& wanted = member_or_null(meta, "default_reasoning_level");
  if (wanted.is_string() && accepted(wanted.get_ref<const std::string&>())) return wanted.get<std::string>();
  if (accepted("medium")) return "medium";
  return levels.front()["effort"].get<std::string>();
}

// A positive JSON integer (no fraction, no exponent; booleans never count).
bool is_positive_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() > 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() > 0;
  return false;
}

std::optional<Json> context_size(const Json& record, const Json& meta) {
  const Json* candidates[] = {
      &member_or_null(meta, "context_window"), &member_or_null(meta, "max_context_window"),
      &member_or_null(record, "max_input_tokens"), &member_or_null(record, "context_tokens"),
      &member_or_null(record, "context_length")};
  std::optional<Json> smallest;
  for (const Json* candidate : candidates) {
    if (!is_positive_integer(*candidate)) continue;
    if (!smallest || candidate->get<std::uint64_t>() < smallest->get<std::uint64_t>()) smallest = *candidate;
  }
  return smallest;
}

Json entry_for(const Json& record, std::size_t index) {
  const Json& meta = metadata_of(record);
  auto copy_or = [&](std::string_view name, Json fallback) {
    auto it = meta.find(name);
    return it != meta.end() ? *it : fallback;
  };
  Json entry = Json::object();
  entry["slug"] = record.at("id");
  entry["display_name"] = model_label(record);
  entry["description"] = std::string(kDescription);
  entry["base_instructions"] = copy_or("base_instructions", std::string(kBaseInstructions));
  const Json levels = reasoning_levels(meta);
  entry["supported_reasoning_levels"] = levels;
  entry["shell_type"] = "shell_command";
  entry["visibility"] = "list";
  entry["supported_in_api"] = true;
  entry["priority"] = index;
  entry["support_verbosity"] = copy_or("support_verbosity", false);
  entry["truncation_policy"] =
      copy_or("truncation_policy", Json::object({{"mode", "tokens"}, {"limit", 10000}}));
  entry["experimental_supported_tools"] = copy_or("experimental_supported_tools", Json::array());
  entry["upgrade"] = nullptr;
  for (auto name : kOptionalCopies)
    if (auto it = meta.find(name); it != meta.end()) entry[std::string(name)] = *it;
  if (!levels.empty()) {
    entry["default_reasoning_level"] = default_level(meta, levels);
    entry["supports_reasoning_summaries"] = copy_or("supports_reasoning_summaries", true);
  }
  if (auto size = context_size(record, meta)) {
    entry["context_window"] = *size;
    entry["max_context_window"] = *size;
  }
  return entry;
}

}  // namespace

bool is_valid_effort(std::string_view effort) {
  const auto* s = reinterpret_cast<const uint8_t*>(effort.data());
  const int32_t length = static_cast<int32_t>(effort.size());
  int32_t at = 0;
  int code_points = 0;
  while (at < length) {
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c < 0) return false;
    if (++code_points > 40) return false;
    if (c == '_' || c == '-') continue;
    const int8_t kind = u_charType(c);
    const bool letter = kind == U_UPPERCASE_LETTER || kind == U_LOWERCASE_LETTER ||
                        kind == U_TITLECASE_LETTER || kind == U_MODIFIER_LETTER || kind == U_OTHER_LETTER;
    if (!letter && u_getNumericValue(c) == U_NO_NUMERIC_VALUE) return false;
  }
  return code_points >= 1;
}

Json native_catalog(const ModelList& models) {
  std::vector<const Json*> ordered;
  ordered.reserve(models.size());
  for (const Json& m : models)
    if (is_openai_family(m)) ordered.push_back(&m);
  for (const Json& m : models)
    if (!is_openai_family(m)) ordered.push_back(&m);
  Json entries = Json::array();
  for (std::size_t i = 0; i < ordered.size(); ++i) entries.push_back(entry_for(*ordered[i], i));
  return Json::object({{"models", std::move(entries)}});
}

Json codex_model_catalog(const ModelList& models) { return native_catalog(models); }

}  // namespace zephra
