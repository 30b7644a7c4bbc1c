// The retired gateway connection: a named profile "zephra" selected by the
// root key `profile`.
#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "toml/keep_comments.h"
#include "tools/codex_config.h"

namespace zephra {

namespace {

// Folds `layer` into `target`: tables into tables key by key, anything else
// replaced by a deep copy. Profile selectors are never carried over.
void merge_into(toml::Table& target, const toml::Table& layer) {
  for (const auto& entry : layer) {
    if (entry.key() == "profile" || entry.key() == "profiles") continue;
    const toml::Table* from = entry.value().as_table();
    toml::Table* into = target.get_table(entry.key());
    if (from != nullptr && into != nullptr)
      merge_into(*into, *from);
    else
      target.set(entry.key(), entry.value().copy());
  }
}

}  // namespace

bool remove_legacy_codex_profile(toml::Table& root) {
  const toml::Item* selector = root.get("profile");
  if (selector != nullptr && !(selector->is_string() && *selector->as_string() == ZEPHRA_PROVIDER_NAME))
    throw ZephraEngineError(std::string(CODEX_OTHER_PROFILE_TEXT));
  const toml::Item* profiles_item = root.get("profiles");
  if (profiles_item != nullptr && !profiles_item->is_table())
    throw ZephraEngineError(std::string(CODEX_PROFILES_INVALID_TEXT));
  toml::Table* profiles = root.get_table("profiles");
  const toml::Item* legacy = profiles != nullptr ? profiles->get(ZEPHRA_PROVIDER_NAME) : nullptr;
  if (legacy != nullptr && !legacy->is_table())
    throw ZephraEngineError(std::string(CODEX_LEGACY_PROFILE_INVALID_TEXT));

  const bool selected = selector != nullptr;
  const bool changed = selected || legacy != nullptr;
  if (selected) {
    // A copy: the merge edits the root that holds the profile itself.
    if (legacy != nullptr) {
      const toml::Item layer = legacy->copy();
      merge_into(root, *layer.as_table());
    }
    toml::remove_keeping_comments(root, "profile");
  }
  if (legacy != nullptr) profiles->remove(ZEPHRA_PROVIDER_NAME);
  if (profiles != nullptr && profiles->empty()) root.remove("profiles");
  return changed;
}

}  // namespace zephra
