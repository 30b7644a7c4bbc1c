#pragma once
// The "tagged JSON" form of the toml-test suite: tables become objects,
// arrays arrays, and every scalar {"type": T, "value": "<text>"} with T one of
// string, integer, float, bool, datetime, datetime-local, date-local,
// time-local.
#include "core/json.h"
#include "toml/plain.h"

namespace zephra::toml {

Json tagged_json(const Plain& value);

}  // namespace zephra::toml
