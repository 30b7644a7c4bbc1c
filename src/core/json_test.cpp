/*
 * Checks the JSON reader and both writers against literal text: the exact output for a value, the
 * input that is refused with MalformedDataError, and how integers beyond 64 bits are kept or
 * turned into floats. Several tests are tables run by one loop, so a new case needs only a row.
 * Values mostly come from parse_json, so a change in the reader can also show up in the writer
 * tests.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/errors.h"

namespace zephra {
namespace {

// Expected texts are what a Python-style writer (indent=2, ensure_ascii off)
// produces for the same values.
TEST(JsonText, MatchesTheTextFormOnNestedEmptyAndSpecialValues) {
  // No input here holds a big integer, so write_text hands each value whole to nlohmann's
  // serializer and json_text adds the final LF. 1.0 keeps its fraction because it is read as a
  // float, while -0 is read as an integer and comes back as 0. An escaped solidus is written
  // plain.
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
  // The raw string holds a backslash and an n, not a line break. The parser turns them into a real
  // LF, which must be escaped again for the record to stay on one line.
  EXPECT_EQ(json_compact(parse_json(R"(["a\nb"])")), R"(["a\nb"])");
}

TEST(ParseJson, RefusesWhatIsNotOneJsonValue) {
  // The explicit lengths keep the NUL bytes in the strings. Without the 9, construction would stop
  // at the NUL and leave {"a":1}, which is valid JSON and would not be refused. 1e999 follows the
  // grammar but is too large for a double.
  const std::string refused[] = {"",       " ",         "{",         "{\"a\":1}x", std::string("{\"a\":1}\0x", 9),
                                 "1e999",  "[1,]",      "{'a':1}",   "nan",        std::string("\0", 1)};
  for (const auto& text : refused) EXPECT_THROW(parse_json(text), MalformedDataError) << text;
}

// Wraps `inner` in `depth` levels: nested(2, "[", "]") gives [[1]]. An empty `close` leaves the
// text unclosed.
std::string nested(int depth, const char* open, const char* close, const std::string& inner = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// The default inner 1 adds no level, but an inner {} adds one, so MAX_JSON_DEPTH - 1 objects
// around it stand exactly at the bound. In the string cases the outer array counts too: 1 + 256
// levels are refused, 1 + 255 accepted. The unclosed text is refused at level 257, before its
// missing braces matter.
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

// The first four rows sit on both sides of the 64-bit limits. 18446744073709551616 has as many
// digits as the unsigned limit, so only the comparison of the digits, 6 against 5 at the end,
// marks it as big. In the mixed array the small numbers between the two big ones check that
// take_big counts every number and not just the big ones.
TEST(ParseJson, KeepsIntegersBeyond64BitsDigitForDigit) {
  const std::string huge(400, '9');  // far beyond what a double holds
  struct Case {
    std::string text;
    std::optional<std::string> compact;  // what json_compact writes back; nothing: refused
    int big = 0;                         // how many big integers the value holds
  } cases[] = {
      {R"({"n": 18446744073709551615})", R"({"n": 18446744073709551615})", 0},  // largest unsigned
      {R"({"n": 18446744073709551616})", R"({"n": 18446744073709551616})", 1},  // one more
      {R"({"n": -9223372036854775808})", R"({"n": -9223372036854775808})", 0},  // smallest signed
      {R"({"n": -9223372036854775809})", R"({"n": -9223372036854775809})", 1},
      {"[123456789012345678901234567890,1,-5,2.5,\"7\",98765432109876543210987]",
       "[123456789012345678901234567890, 1, -5, 2.5, \"7\", 98765432109876543210987]", 2},
      {"[" + huge + "]", "[" + huge + "]", 1},
      {R"({"s": "123456789012345678901234567890", "k": {"d": [-123456789012345678901234567890]}})",
       R"({"s": "123456789012345678901234567890", "k": {"d": [-123456789012345678901234567890]}})", 1},
      {R"({"n": 1.8446744073709551616e19, "m": 123456789012345678901234567890.5})",
       R"({"n": 1.8446744073709552e+19, "m": 1.2345678901234568e+29})", 0},  // floats stay floats
      {"[123456789012345678901234567890, 1e400]", std::nullopt},                 // a float out of range
      {"[0123456789012345678901234567890]", std::nullopt},                       // a leading zero is no JSON
      {"[123456789012345678901234567890 1]", std::nullopt},
      {"{\"a\": 123456789012345678901234567890", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.compact) {
      EXPECT_THROW(parse_json(c.text), MalformedDataError);
      continue;
    }
    const Json value = parse_json(c.text);
    EXPECT_EQ(json_compact(value), *c.compact);
    int found = 0;
    // A std::function because the lambda calls itself by name. The recursion is bounded, since
    // parse_json refuses anything nested past MAX_JSON_DEPTH.
    std::function<void(const Json&)> count = [&](const Json& v) {
      if (is_big_integer(v)) ++found;
      if (v.is_structured())
        for (const auto& e : v) count(e);
    };
    count(value);
    EXPECT_EQ(found, c.big);
  }
}

// Covers both routes through write_text: containers that hold a big integer are written by its own
// loop, while the rest, such as "after" and the empty {} and [], go to nlohmann's serializer at
// the current level. The bytes match only if both indent alike.
TEST(JsonText, WritesBigIntegersBackInTheTextFormExactly) {
  // Written in the text form already: reading and writing gives the same bytes.
  const std::string text =
      "{\n  \"a\": 1,\n  \"big\": 123456789012345678901234567890,\n  \"env\": {\n    \"KEEP\": \"1\",\n"
      "    \"list\": [\n      -98765432109876543210,\n      {},\n      [],\n      {\n        \"x\": \"ação\"\n"
      "      }\n    ]\n  },\n  \"after\": [\n    1,\n    2\n  ]\n}\n";
  const Json value = parse_json(text);
  EXPECT_EQ(json_text(value), text);
  EXPECT_EQ(big_integer_digits(value["big"]), "123456789012345678901234567890");
  EXPECT_EQ(value["env"]["list"][0], big_integer("-98765432109876543210"));
  EXPECT_NE(value["big"], Json("123456789012345678901234567890")) << "never taken for text";
  EXPECT_TRUE(is_set(value["big"]));
  EXPECT_EQ(big_integer_digits(Json("123")), "");
  // The compact record form reads back to the same value.
  EXPECT_EQ(parse_json(json_compact(value)), value);
}

// The depth check runs in prescan, before the mode is looked at, so as_float does not bypass it:
// the object around "n" plus 256 arrays makes 257 levels. The comparison with the double literals
// is exact, as both sides round to the nearest double.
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
  // The largest unsigned and the smallest signed value still fit, so they stay integers in this
  // mode; as a float the first would print as 1.8446744073709552e+19.
  EXPECT_EQ(json_compact(parse_json("[18446744073709551615, -9223372036854775808]", BigIntegers::as_float)),
            "[18446744073709551615, -9223372036854775808]");
}

TEST(ParseJson, KeepsMemberOrder) {
  Json v = parse_json(R"({"b":1,"a":2,"c":3})");
  std::string keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys += it.key();
  // A Json type that sorts its members, as plain nlohmann::json does, would give "abc" here.
  EXPECT_EQ(keys, "bac");
}

TEST(IsSet, FollowsTheSetRule) {
  for (const char* unset : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) EXPECT_FALSE(is_set(parse_json(unset)));
  // Only emptiness counts for containers and strings, not what they hold: [0] and {"a":null} are
  // set, and so is a string of one space.
  for (const char* set : {"true", "1", "-1", "0.5", "\"x\"", "[0]", "{\"a\":null}", "\" \""})
    EXPECT_TRUE(is_set(parse_json(set))) << set;
}

}  // namespace
}  // namespace zephra
