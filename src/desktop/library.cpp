/*
 * Builds the paths of the profile library, reads its index and decides which ids and profiles are
 * acceptable. _read_meta passes each entry's id through is_profile_id, so code that gets an index
 * back can form file names from its ids. Nothing here writes to disk.
 */
#include "desktop/library.h"

#include "core/errors.h"
#include "core/files.h"
#include "platform/env.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

// Compares ASCII ranges directly, so the locale has no say and a negative char is simply rejected.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_profile_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, and the last 12
    // digits end at 36.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

bool is_profile_id(const Json& value) {
  return value.is_string() && is_profile_id(std::string_view(value.get_ref<const std::string&>()));
}

fs::path meta_path(const fs::path& library) { return library / std::string(META_FILE_NAME); }

fs::path profile_path(const fs::path& library, std::string_view id) {
  return library / platform::path_from_utf8(std::string(id) + ".json");
}

Json _read_meta(const fs::path& library) {
  Json meta = _read_json_object(meta_path(library));
  if (!meta.contains("entries")) meta["entries"] = Json::array();
  const Json& entries = meta["entries"];
  if (!entries.is_array()) throw ZephraEngineError(std::string(INVALID_LIBRARY_TEXT));
  for (const Json& entry : entries) {
    if (!entry.is_object() || !is_profile_id(member_or_null(entry, "id")))
      throw ZephraEngineError(std::string(INVALID_LIBRARY_TEXT));
  }
  // Comes after the entry checks, so an invalid entry wins over a link. Empty values such as 0 or
  // null do not count as set.
  if (is_set(member_or_null(meta, "hybridPointer"))) throw ZephraEngineError(std::string(ORGANIZATION_LINK_TEXT));
  return meta;
}

bool is_gateway_profile(const Json& profile) {
  if (!profile.is_object()) return false;
  const Json& provider = member_or_null(profile, "inferenceProvider");
  // The type test must stay in front, because get_ref throws on a value that is not a string.
  return provider.is_string() && provider.get_ref<const std::string&>() == "gateway" &&
         is_zephra_url(member_or_null(profile, "inferenceGatewayBaseUrl"));
}

}  // namespace zephra
