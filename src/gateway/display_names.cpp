#include "gateway/display_names.h"

#include <stdexcept>
#include <vector>

#include "gateway/icu_regex.h"
#include "gateway/unicode_text.h"

namespace zephra {
namespace {

// Context markers such as "[1m]" or "[200K]" anywhere in the text.
std::u16string remove_context_markers(std::u16string_view text) {
  static SharedIcuRegex marker(u"\\[(?:1m|200k)\\]", true);
  return marker.remove_all(text);
}

// "-YYYYMMDD" ending the text. "\z": the end of the text itself, even after a
// line break.
std::u16string remove_date_suffix(std::u16string_view text) {
  static SharedIcuRegex date(u"-\\d{8}\\z", false);
  return date.remove_first(text);
}

std::optional<std::u16string> claude_name(const std::u16string& name) {
  static SharedIcuRegex claude(
      u"claude-(?:(\\d+(?:-\\d+)*)-)?(sonnet|opus|haiku|fable|mythos)(?:-(\\d+(?:[.-]\\d+)*))?", true);
  std::vector<std::optional<std::u16string>> groups;
  if (!claude.full_match(name, &groups)) return std::nullopt;
  std::u16string version = groups[2] ? *groups[2] : groups[0] ? *groups[0] : std::u16string();
  for (auto& c : version)
    if (c == u'-') c = u'.';
  std::u16string out = u"Claude " + title_case(*groups[1]);
  if (!version.empty()) out += u" " + version;
  return out;
}

// A trailing " 1M" / "(1M)" note on a gateway-supplied name. The boundary
// before "1M" means: not preceded by a letter, digit or "_".
std::u16string remove_trailing_1m(std::u16string_view text) {
  static SharedIcuRegex note(std::u16string(SPACE_CLASS) + u"*\\(?(?<!" + std::u16string(WORD_CLASS) +
                                 u")1M\\)?" + std::u16string(SPACE_CLASS) + u"*\\z",
                             true);
  return note.remove_first(text);
}

std::string supplied_name(const std::string& supplied) {
  std::u16string text = remove_context_markers(to_utf16(supplied));
  text = remove_trailing_1m(text);
  return to_utf8(strip_space(text));
}

bool starts_with_gpt(const std::u16string& name) {
  if (name.size() < 4) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return lower(name[0]) == u'g' && lower(name[1]) == u'p' && lower(name[2]) == u't' && name[3] == u'-';
}

// Steps that do not depend on the supplied name, before and after it.
struct IdName {
  std::u16string name;                   // id without markers and date suffix
  std::optional<std::u16string> claude;  // the Claude display name, when the id is one
};

IdName id_name(const std::string& model_id) {
  IdName out;
  out.name = remove_date_suffix(remove_context_markers(to_utf16(model_id)));
  out.claude = claude_name(out.name);
  return out;
}

std::string fallback_name(const IdName& id) {
  if (starts_with_gpt(id.name)) {
    std::u16string rest = id.name.substr(4);
    for (auto& c : rest)
      if (c == u'-') c = u' ';
    return "GPT " + to_utf8(title_case(rest));
  }
  return to_utf8(id.name);
}

}  // namespace

std::string display_name(const std::string& model_id, const std::optional<std::string>& supplied) {
  const IdName id = id_name(model_id);
  if (id.claude) return to_utf8(*id.claude);
  if (supplied && !supplied->empty() && *supplied != model_id) return supplied_name(*supplied);
  return fallback_name(id);
}

std::string model_label(const Json& item) {
  const Json& id = member_or_null(item, "id");
  if (!id.is_string()) throw std::invalid_argument("model without a text id");
  const std::string& model_id = id.get_ref<const std::string&>();
  const Json& preferred = member_or_null(item, "display_name");
  const Json& supplied = is_set(preferred) ? preferred : member_or_null(item, "name");
  if (!is_set(supplied)) return display_name(model_id);
  if (supplied.is_string()) return display_name(model_id, supplied.get<std::string>());
  // A set name that is not text only matters once the id rules need it.
  const IdName name = id_name(model_id);
  if (name.claude) return to_utf8(*name.claude);
  throw std::invalid_argument("model name is not text");
}

}  // namespace zephra
