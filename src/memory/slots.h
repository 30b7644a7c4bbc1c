#pragma once
// Slots: whether a key was a member of a configuration object and what it
// held, so that a value can later be put back exactly or removed again.
//   {"present": true|false, "value": <the member's value, or null>}
#include <string_view>

#include "core/json.h"
#include "toml/table.h"

namespace zephra {

// The slot of `key` in the object `data` (a non-object has no members).
Json _slot(const Json& data, std::string_view key);

// Applies an object of slots, keyed by member name, to the object `data`:
// a slot whose "present" is set stores its "value" (in place when the member
// exists, at the end otherwise); any other slot removes the member if there.
// `slots` that is not an object changes nothing.
void _restore(Json& data, const Json& slots);
// The same on a table of an editable TOML document: a value put back replaces
// the old one where it stands (keeping its comment) or is added where the
// document puts new keys; a JSON object becomes a table; a key removed
// leaves the user's comment lines above it in place. A slot that holds null
// has no TOML form (MalformedDataError).
void _restore(toml::Table& data, const Json& slots);

}  // namespace zephra
