/*
 * Takes single members of a configuration object into slots and applies slots back, to JSON or to
 * an editable TOML table. Restoring walks the slots and not the data, so a key without a slot
 * keeps its current value.
 */
#include "memory/slots.h"

#include <string>

#include "toml/keep_comments.h"
#include "toml/table.h"

namespace zephra {

Json _slot(const Json& data, std::string_view key) {
  Json slot = Json::object();
  const bool present = data.is_object() && data.contains(key);
  slot["present"] = present;
  // A member that holds null also gives a null value; only "present" tells it from a missing one.
  slot["value"] = present ? data.at(std::string(key)) : Json(nullptr);
  return slot;
}

void _restore(Json& data, const Json& slots) {
  if (!slots.is_object()) return;
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    const Json& slot = it.value();
    if (is_set(member_or_null(slot, "present"))) {
      data[it.key()] = member_or_null(slot, "value");
    } else if (data.is_object()) {
      data.erase(it.key());
    }
  }
}

void _restore(toml::Table& data, const Json& slots) {
  if (!slots.is_object()) return;
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    const Json& slot = it.value();
    if (is_set(member_or_null(slot, "present")))
      data.set(it.key(), member_or_null(slot, "value"));
    else
      toml::remove_keeping_comments(data, it.key());
  }
}

}  // namespace zephra
