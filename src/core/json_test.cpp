#include "core/json.h"

#include <gtest/gtest.h>

#include <optional>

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

std::string nested(int depth, const char* open, const char* close, const std::string& inner = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ParseJson, RefusesNestingPastTheDepthBoundWithoutRecursing) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"arrays at the bound", nested(MAX_JSON_DEPTH, "[", "]"), true},
      {"arrays one past the bound", nested(MAX_JSON_DEPTH + 1, "[", "]"), false},
      {"objects at the bound", nested(MAX_JSON_DEPTH - 1, R"({"a":)", "}", "{}"), true},
      {"objects one past the bound", nested(MAX_JSON_DEPTH, R"({"a":)", "}", "{}"), false},
      // Deep enough to overflow the stack of any recursive copy or writer.
      {"100000 arrays", nested(100000, "[", "]"), false},
      {"100000 objects, unclosed", nested(100000, R"({"k":)", ""), false},
      // A string that ends in an escaped reverse solidus closes there: what
      // follows is counted again.
      {"deep after a string ending in \\\\", "[\"a\\\\\", " + nested(MAX_JSON_DEPTH, "[", "]") + "]", false},
      {"escaped quotation marks stay inside", "[\"\\\"[\\\"\", " + nested(MAX_JSON_DEPTH - 1, "[", "]") + "]", true},
      {"brackets inside strings do not count",
       "[\"" + std::string(5000, '[') + "\", \"\\\"" + std::string(5000, '{') + "\"]", true},
  };
  for (const auto& c : cases) {
    if (c.accepted)
      EXPECT_NO_THROW(parse_json(c.text)) << c.name;
    else
      EXPECT_THROW(parse_json(c.text), MalformedDataError) << c.name;
  }
}

TEST(ParseJson, RefusesIntegersBeyond64BitsInsteadOfRoundingThem) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {R"({"n": 18446744073709551615})", true},   // largest unsigned
      {R"({"n": 18446744073709551616})", false},  // one more
      {R"({"n": -9223372036854775808})", true},   // smallest signed
      {R"({"n": -9223372036854775809})", false},
      {R"([123456789012345678901234567890])", false},
      {R"({"n": 1.8446744073709551616e19, "m": 123456789012345678901234567890.5})", true},  // already floats
      {R"({"s": "123456789012345678901234567890"})", true},                              // text
  };
  for (const auto& c : cases) {
    if (c.accepted)
      EXPECT_NO_THROW(parse_json(c.text)) << c.text;
    else
      EXPECT_THROW(parse_json(c.text), MalformedDataError) << c.text;
  }
  EXPECT_EQ(json_compact(parse_json("[18446744073709551615, -9223372036854775808]")),
            "[18446744073709551615, -9223372036854775808]");
}

TEST(ParseJson, AnAnswerOnlyReadTakesBigIntegersAsFloatsAndStillRefusesDepth) {
  struct Case {
    std::string text;
    std::optional<double> n;  // nullopt: refused
  } cases[] = {
      {R"({"n": 18446744073709551616})", 18446744073709551616.0},
      {R"({"n": -9223372036854775809})", -9223372036854775809.0},
      {R"({"n": 123456789012345678901234567890})", 123456789012345678901234567890.0},
      {R"({"n": 1e400})", std::nullopt},  // beyond a double too
      {R"({"n": )" + std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']') + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.n) {
      const Json value = parse_json(c.text, BigIntegers::as_float);
      EXPECT_TRUE(value["n"].is_number_float()) << c.text;
      EXPECT_EQ(value["n"].get<double>(), *c.n) << c.text;
    } else {
      EXPECT_THROW(parse_json(c.text, BigIntegers::as_float), MalformedDataError) << c.text;
    }
  }
  EXPECT_EQ(json_compact(parse_json("[18446744073709551615, -9223372036854775808]", BigIntegers::as_float)),
            "[18446744073709551615, -9223372036854775808]");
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
