/*
 * Checks the JSON side of slots: what _slot records, what _restore does with each kind of slot,
 * and that the two together undo a change. Results are mostly compared as dumped text, so the
 * position of a member counts as well as its value.
 */
#include "memory/slots.h"

#include <gtest/gtest.h>

namespace zephra {
namespace {

Json slot(bool present, const Json& value = nullptr) {
  return Json::object({{"present", present}, {"value", value}});
}

TEST(Slots, SlotTellsPresenceAndValue) {
  const Json data = parse_json(R"({"model": "m", "nothing": null, "list": [1, {"a": "ç"}]})");
  EXPECT_EQ(_slot(data, "model"), slot(true, "m"));
  EXPECT_EQ(_slot(data, "nothing"), slot(true, nullptr));
  EXPECT_EQ(_slot(data, "list"), slot(true, data["list"]));
  EXPECT_EQ(_slot(data, "absent"), slot(false, nullptr));
  EXPECT_EQ(_slot(Json::object(), "x").dump(), R"({"present":false,"value":null})");
  EXPECT_EQ(_slot(Json("text"), "x"), slot(false));
}

TEST(Slots, RestorePutsBackInPlaceAddsAtTheEndAndRemoves) {
  struct Case {
    const char* name;
    const char* before;
    const char* slots;
    const char* after;
  };
  // Each row applies slots to before and expects the exact text of after. In the last row n is
  // appended, a is removed and m is appended, which leaves n ahead of m.
  const Case cases[] = {
      {"replace in place", R"({"a": 1, "b": 2, "c": 3})", R"({"b": {"present": true, "value": "B"}})",
       R"({"a":1,"b":"B","c":3})"},
      {"add at end", R"({"a": 1})", R"({"z": {"present": true, "value": {"k": [1]}}})",
       R"({"a":1,"z":{"k":[1]}})"},
      {"put back null", R"({"a": 1})", R"({"a": {"present": true, "value": null}})", R"({"a":null})"},
      {"remove", R"({"a": 1, "b": 2})", R"({"a": {"present": false, "value": null}})", R"({"b":2})"},
      {"default slot without value", R"({"a": 1, "b": 2})", R"({"b": {"present": false}})", R"({"a":1})"},
      {"absent stays absent", R"({"a": 1})", R"({"x": {"present": false}})", R"({"a":1})"},
      {"slots in order", R"({"a": 1})",
       R"({"n": {"present": true, "value": 1}, "a": {"present": false}, "m": {"present": true, "value": 2}})",
       R"({"n":1,"m":2})"},
  };
  for (const auto& c : cases) {
    Json data = parse_json(c.before);
    _restore(data, parse_json(c.slots));
    EXPECT_EQ(data.dump(), c.after) << c.name;
  }
}

// Covers the three ways a key can change: model is overwritten, gone is erased and extra is added.
// The erased key is the last member of the original, so adding it back at the end also restores
// the order.
TEST(Slots, CaptureThenRestoreGivesTheOriginalBack) {
  const Json original = parse_json(R"({"keep": 0, "model": "mine", "gone": null})");
  Json slots = Json::object();
  for (const char* key : {"model", "gone", "extra"}) slots[key] = _slot(original, key);
  Json changed = original;
  changed["model"] = "ours";
  changed.erase("gone");
  changed["extra"] = "ours";
  _restore(changed, slots);
  EXPECT_EQ(changed.dump(), R"({"keep":0,"model":"mine","gone":null})");
}

}  // namespace
}  // namespace zephra
