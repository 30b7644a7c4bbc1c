/*
 * Checks item values from both ends: JSON values are rendered as TOML and read back, and parsed
 * TOML is compared by spelling and by typed value. The rendering cases share one helper, which
 * places each value in a fresh document, so no state passes between cases. The array test edits a
 * parsed document in place and then compares the whole rendered text, so a stray blank or comma
 * fails it too.
 */
#include "toml/item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "toml/document.h"
#include "toml/plain.h"
#include "toml/table.h"

namespace zephra::toml {
namespace {

std::string rendered(const Json& value) {
  Document doc;
  doc.root().set("v", value);
  return doc.render();
}

TEST(ItemFromJson, EveryJsonKindHasItsTomlForm) {
  // `1.0` needs its `.0`, since a bare `1` would read back as an integer; `1e+20` is already a
  // float by its exponent.
  const std::pair<Json, std::string> cases[] = {
      {Json("a \"q\" \\ \n \x01 é"), "v = \"a \\\"q\\\" \\\\ \\n \\u0001 é\"\n"},
      {Json(true), "v = true\n"},
      {Json(-42), "v = -42\n"},
      {Json(std::uint64_t{42}), "v = 42\n"},
      {Json(1.0), "v = 1.0\n"},
      {Json(0.1), "v = 0.1\n"},
      {Json(1e20), "v = 1e+20\n"},
      {Json(-0.0), "v = -0.0\n"},
      {Json::array({1, "two", Json::array({3})}), "v = [1, \"two\", [3]]\n"},
      {Json::array(), "v = []\n"},
      {Json::object(), "\n[v]\n"},
      {Json{{"a b", 1}, {"c", {{"d", false}}}}, "\n[v]\n\"a b\" = 1\n\n[v.c]\nd = false\n"},
  };
  for (const auto& [json, text] : cases) {
    std::string expected = text;
    if (expected.starts_with("\n")) expected.erase(0, 1);  // nothing precedes the first table
    EXPECT_EQ(rendered(json), expected) << json.dump();
    // The second check reads the text back, so a spelling that looks right but parses to another
    // value also fails.
    EXPECT_EQ(to_json(parse_plain(rendered(json)))["v"], json) << json.dump();
  }
}

TEST(ItemFromJson, ValuesWithoutATomlFormAreRefused) {
  EXPECT_THROW(Item::from_json(Json(nullptr)), MalformedDataError);
  // The refusal has to reach values nested inside an array, not just the outermost one.
  EXPECT_THROW(Item::from_json(Json::array({1, nullptr})), MalformedDataError);
  // 2^64 - 1 is above the int64 limit of 2^63 - 1; an unsigned 42 fits and is accepted above.
  EXPECT_THROW(Item::from_json(Json(std::numeric_limits<std::uint64_t>::max())), MalformedDataError);
}

TEST(Item, AccessorsAnswerForTheirOwnTypeOnly) {
  const Item s = Item::string("x"), i = Item::integer(3), f = Item::floating(2.5), b = Item::boolean(false);
  EXPECT_EQ(*s.as_string(), "x");
  EXPECT_EQ(s.as_integer(), std::nullopt);
  EXPECT_EQ(i.as_integer(), 3);
  EXPECT_EQ(i.as_float(), std::nullopt);
  EXPECT_EQ(f.as_float(), 2.5);
  // A stored false must come back as a filled optional, since an empty one does not compare equal
  // to false.
  EXPECT_EQ(b.as_bool(), false);
  EXPECT_EQ(b.as_string(), nullptr);
  EXPECT_TRUE(Item::table().is_table());
  EXPECT_TRUE(Item::inline_table().as_table()->is_inline());
  EXPECT_FALSE(Item::array().is_table());
  EXPECT_EQ(i.raw(), "3");
}

TEST(Item, KeepsTheSpellingOfParsedValues) {
  const Document doc =
      Document::parse("a = 0xFF\nb = 1_000\nc = 'lit'\nd = 1979-05-27 07:32:00Z\ne = +inf\n");
  EXPECT_EQ(doc.root().get("a")->raw(), "0xFF");
  EXPECT_EQ(doc.root().get("a")->as_integer(), 255);
  EXPECT_EQ(doc.root().get("b")->as_integer(), 1000);
  EXPECT_EQ(*doc.root().get("c")->as_string(), "lit");
  EXPECT_EQ(doc.root().get("d")->as_datetime()->to_string(), "1979-05-27T07:32:00Z");
  EXPECT_TRUE(std::isinf(*doc.root().get("e")->as_float()));
}

TEST(ToJson, RefusesDatesAndNonFiniteFloatsAndKeepsOrder) {
  EXPECT_THROW(parse_to_json("d = 1979-05-27\n"), MalformedDataError);
  EXPECT_THROW(parse_to_json("t = [07:32:00]\n"), MalformedDataError);
  EXPECT_THROW(parse_to_json("f = nan\n"), MalformedDataError);
  const Json json = parse_to_json("z = 1\na = { y = 'x', b = [1.5, true] }\n[m]\nk = 2\n");
  EXPECT_EQ(json.dump(), R"({"z":1,"a":{"y":"x","b":[1.5,true]},"m":{"k":2}})");
}

TEST(Array, PushAndEraseKeepTheLayout) {
  // `a` has one element per line and a trailing comma, so the new 3 gets both. `b` loses the blank
  // after the erased element's comma. `c` starts with no element to imitate.
  Document doc = Document::parse("a = [\n  1,\n  2,\n]\nb = [1, 2]\nc = []\n");
  doc.root().get("a")->as_array()->push_back(Item::integer(3));
  doc.root().get("b")->as_array()->erase(0);
  doc.root().get("c")->as_array()->push_back(Item::from_json(Json{{"k", 1}}));
  doc.root().get("c")->as_array()->push_back(Item::string("s"));
  EXPECT_EQ(doc.render(), "a = [\n  1,\n  2,\n  3,\n]\nb = [2]\nc = [{ k = 1 }, \"s\"]\n");
}

}  // namespace
}  // namespace zephra::toml
