// The part of a Codex configuration that the original capture reads.
#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "memory/capture.h"
#include "toml/plain.h"

namespace zephra {

Json codex_capture_view(std::string_view toml_text) {
  return codex_capture_view(toml::parse_plain(toml_text));
}

Json codex_capture_view(const toml::Plain& root) {
  Json view = Json::object();
  for (auto key : CODEX_ROOT_KEYS)
    if (const toml::Plain* value = root.find(key)) view[std::string(key)] = toml::to_json(*value);

  if (const toml::Plain* providers = root.find("model_providers")) {
    // Only a table can hold our provider; anything else cannot be captured.
    if (!providers->is_table()) throw MalformedDataError("model_providers is not a table");
    Json kept = Json::object();
    if (const toml::Plain* ours = providers->find(ZEPHRA_PROVIDER_NAME))
      kept[std::string(ZEPHRA_PROVIDER_NAME)] = toml::to_json(*ours);
    view["model_providers"] = std::move(kept);
  }
  if (const toml::Plain* profiles = root.find("profiles"); profiles && profiles->is_table()) {
    Json kept = Json::object();
    if (const toml::Plain* ours = profiles->find(ZEPHRA_PROVIDER_NAME))
      kept[std::string(ZEPHRA_PROVIDER_NAME)] = toml::to_json(*ours);
    view["profiles"] = std::move(kept);
  }
  return view;
}

}  // namespace zephra
