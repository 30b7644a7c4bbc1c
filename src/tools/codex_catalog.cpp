#include "tools/codex_catalog.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/icu_api.h"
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

// ---- What Codex loads ----
// Codex reads the catalog with a strict typed reader: one member of one entry
// in a form it does not take and Codex refuses to start. The forms below are
// the ones the Codex CLI was seen to accept (README.md); where it also takes
// an exotic spelling (an enum as {"tokens": null}, a struct as an array) we
// keep to the plain one.

// Codex's reader gives up past 128 nested levels; an entry member sits under
// three (the file's object, "models", the entry).
constexpr int kMaxMemberDepth = 124;

int depth_of(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const Json& inner : value) deepest = std::max(deepest, depth_of(inner));
  return deepest + 1;
}

bool is_text(const Json& v) { return v.is_string(); }
bool is_nonempty_text(const Json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }
bool is_boolean(const Json& v) { return v.is_boolean(); }
bool is_int_in(const Json& v, std::int64_t low, std::int64_t high) {
  if (v.is_number_unsigned()) {
    const std::uint64_t n = v.get<std::uint64_t>();
    return (low <= 0 || n >= static_cast<std::uint64_t>(low)) && n <= static_cast<std::uint64_t>(high);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>() >= low && v.get<std::int64_t>() <= high;
  return false;
}
bool is_i64(const Json& v) {
  return is_int_in(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}
bool is_i32(const Json& v) {
  return is_int_in(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}
bool is_one_of(const Json& v, std::initializer_list<std::string_view> names) {
  if (!v.is_string()) return false;
  const std::string& text = v.get_ref<const std::string&>();
  return std::find(names.begin(), names.end(), text) != names.end();
}
bool is_text_list(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
}
bool is_modality_list(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) {
           return is_one_of(e, {"text", "image", "audio"});
         });
}
bool is_truncation_policy(const Json& v) {
  return v.is_object() && is_one_of(member_or_null(v, "mode"), {"tokens", "bytes"}) &&
         is_i64(member_or_null(v, "limit"));
}
bool is_reasoning_levels(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& level) {
           return level.is_object() && is_nonempty_text(member_or_null(level, "effort")) &&
                  is_text(member_or_null(level, "description"));
         });
}

// How Codex treats a member of an entry it reads: `accepts` judges a present
// value; `required` members must be present.
struct MemberForm {
  std::string_view name;
  bool (*accepts)(const Json&);
  bool required;
};

const MemberForm kMemberForms[] = {
    {"slug", is_text, true},
    {"display_name", is_text, true},
    {"description", [](const Json& v) { return v.is_null() || v.is_string(); }, false},
    // Codex also takes an absent one when "model_messages" carries the
    // instructions; we always write the member itself.
    {"base_instructions", is_text, true},
    {"supported_reasoning_levels", is_reasoning_levels, true},
    {"shell_type",
     [](const Json& v) {
       return is_one_of(v, {"default", "local", "shell_command", "unified_exec", "disabled"});
     },
     true},
    {"visibility",
     [](const Json& v) {
       return is_one_of(v, {"list", "hide", "none"});
     },
     true},
    {"supported_in_api", is_boolean, true},
    {"priority", is_i32, true},
    {"support_verbosity", is_boolean, true},
    {"truncation_policy", is_truncation_policy, true},
    {"experimental_supported_tools", is_text_list, true},
    // An upgrade object needs members we never have to give.
    {"upgrade", [](const Json& v) { return v.is_null(); }, false},
    {"input_modalities", is_modality_list, false},
    {"apply_patch_tool_type", [](const Json& v) { return v.is_null() || is_one_of(v, {"freeform"}); }, false},
    {"supports_reasoning_effort_updates", is_boolean, false},
    {"default_reasoning_level", [](const Json& v) { return v.is_null() || is_nonempty_text(v); }, false},
    {"context_window", [](const Json& v) { return v.is_null() || is_i64(v); }, false},
    {"max_context_window", [](const Json& v) { return v.is_null() || is_i64(v); }, false},
};

const MemberForm* form_of(std::string_view member) {
  for (const MemberForm& form : kMemberForms)
    if (form.name == member) return &form;
  return nullptr;
}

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

// A positive JSON integer (no fraction, no exponent; booleans never count)
// that Codex can hold: it reads context sizes as signed 64-bit numbers.
bool is_positive_integer(const Json& value) {
  return is_int_in(value, 1, std::numeric_limits<std::int64_t>::max());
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
  // A metadata member reaches the entry only in a form Codex loads; otherwise
  // the entry keeps its fixed value, or goes without the member.
  auto copy_or = [&](std::string_view name, Json fallback) {
    auto it = meta.find(name);
    return it != meta.end() && codex_accepts_member(name, *it) ? *it : fallback;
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
    if (auto it = meta.find(name); it != meta.end() && codex_accepts_member(name, *it))
      entry[std::string(name)] = *it;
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
    if (c < 0x80) {  // ASCII without ICU (see core/icu_api.h): letters and digits
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
      continue;
    }
    const int8_t kind = icu_api().charType(c);
    const bool letter = kind == U_UPPERCASE_LETTER || kind == U_LOWERCASE_LETTER ||
                        kind == U_TITLECASE_LETTER || kind == U_MODIFIER_LETTER || kind == U_OTHER_LETTER;
    if (!letter && icu_api().getNumericValue(c) == U_NO_NUMERIC_VALUE) return false;
  }
  return code_points >= 1;
}

bool codex_accepts_member(std::string_view member, const Json& value) {
  if (depth_of(value) > kMaxMemberDepth) return false;
  const MemberForm* form = form_of(member);
  return form == nullptr || form->accepts(value);
}

bool codex_accepts_entry(const Json& entry) {
  if (!entry.is_object()) return false;
  for (const MemberForm& form : kMemberForms)
    if (form.required && !entry.contains(form.name)) return false;
  for (auto it = entry.begin(); it != entry.end(); ++it)
    if (!codex_accepts_member(it.key(), it.value())) return false;
  return true;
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

std::string catalog_too_large_text(std::uintmax_t bytes) {
  const std::uintmax_t tenths = (bytes * 10 + 1024 * 1024 / 2) / (1024 * 1024);
  return "A lista de modelos deste acesso daria ao Codex um catálogo de " + std::to_string(tenths / 10) + "," +
         std::to_string(tenths % 10) +
         " MB, mais do que os 4 MB que este programa lê de volta. Nada foi alterado; fale com o suporte Zephra "
         "Ondara.";
}

std::string codex_catalog_text(const ModelList& models) {
  std::string text = json_text(native_catalog(models));
  // What we write must be what we read again: a larger catalog would need
  // repair for good.
  if (text.size() > CATALOG_MAX_BYTES) throw ZephraEngineError(catalog_too_large_text(text.size()));
  return text;
}

}  // namespace zephra
