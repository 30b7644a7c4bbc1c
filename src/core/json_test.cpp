#include "core/json.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace zephra {
namespace {

// Expected texts are what a Python-style writer (indent=2, ensure_ascii off)
// produces for the same values.
TEST(JsonText, MatchesTheTextFormOnNestedEmptyAndSpecialValues) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"({})", "{}\n"},
      {R"([])", "[]\n"},
      {R"({"a":{},"b":[],"c":[{}],"d":[[]]})",
       "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    {}\n  ],\n  \"d\": [\n    []\n  ]\n}\n"},
      {R"({"z":1,"a":[1,2.5,true,null,"x"]})",
       "{\n  \"z\": 1,\n  \"a\": [\n    1,\n    2.5,\n    true,\n    null,\n    \"x\"\n  ]\n}\n"},
      {"{\"ç\":\"ação 日本 \\ud83d\\ude00\"}", "{\n  \"ç\": \"ação 日本 \xF0\x9F\x98\x80\"\n}\n"},
      {R"(["\u0000\u0001\u001f\b\f\n\r\t\"\\/"])",
       "[\n  \"\\u0000\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\/\"\n]\n"},
      {R"("text")", "\"text\"\n"},
      {R"(1.0)", "1.0\n"},
      {R"(-0)", "0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text(parse_json(c.input)), c.expected) << c.input;
}

TEST(JsonCompact, UsesCommaSpaceAndColonSpace) {
  EXPECT_EQ(json_compact(parse_json(R"({"original":{"root":{"model":{"present":false,"value":null}}},)"
                                    R"("tool":"codex","list":[1,"ã",[],{}]})")),
            R"({"original": {"root": {"model": {"present": false, "value": null}}}, "tool": "codex", )"
            R"("list": [1, "ã", [], {}]})");
  EXPECT_EQ(json_compact(Json::object()), "{}");
  EXPECT_EQ(json_compact(parse_json(R"(["a\nb"])")), R"(["a\nb"])");
}

TEST(ParseJson, RefusesWhatIsNotOneJsonValue) {
  const std::string refused[] = {"",       " ",         "{",         "{\"a\":1}x", std::string("{\"a\":1}\0x", 9),
                                 "1e999",  "[1,]",      "{'a':1}",   "nan",        std::string("\0", 1)};
  for (const auto& text : refused) EXPECT_THROW(parse_json(text), MalformedDataError) << text;
}

TEST(ParseJson, KeepsMemberOrder) {
  Json v = parse_json(R"({"b":1,"a":2,"c":3})");
  std::string keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys += it.key();
  EXPECT_EQ(keys, "bac");
}

TEST(IsSet, FollowsTheSetRule) {
  for (const char* unset : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) EXPECT_FALSE(is_set(parse_json(unset)));
  for (const char* set : {"true", "1", "-1", "0.5", "\"x\"", "[0]", "{\"a\":null}", "\" \""})
    EXPECT_TRUE(is_set(parse_json(set))) << set;
}

}  // namespace
}  // namespace zephra
