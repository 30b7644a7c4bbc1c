// Strictness beyond the shared suite, and where refusals point.
#include <gtest/gtest.h>

#include <string>

#include "toml/document.h"
#include "toml/errors.h"
#include "toml/plain.h"

namespace zephra::toml {
namespace {

// Line and column count from 1.
struct Refusal {
  std::string text;
  std::size_t line;
  std::size_t column;
};

TEST(Parser, RefusalsCarryLineAndColumn) {
  const Refusal cases[] = {
      {"a = 1\nb = \n", 2, 5},           {"a = 1\na = 2\n", 2, 1}, {"[t]\nx = 1\n[t]\n", 3, 1},
      {"a = \"unterminated\n", 1, 18},   {"a = 1 b = 2\n", 1, 7},  {"a = 0x\n", 1, 7},
      {"\n\n  k = 1979-13-01\n", 3, 7},  {"a = [1, 2\n", 2, 1},    {"a = 1\n\xFF = 2\n", 2, 1},
      {"a = 1\r\nb = 2\rc = 3\n", 2, 6},
  };
  for (const Refusal& r : cases) {
    try {
      Document::parse(r.text);
      // Reached only when parse returns. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << "accepted: " << r.text;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.line(), r.line) << r.text << " -> " << e.what();
      EXPECT_EQ(e.column(), r.column) << r.text << " -> " << e.what();
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(r.line)), std::string::npos);
    }
  }
}

TEST(Parser, RefusesWhatTomlOneZeroDoesNotAllow) {
  // The header cases reach different checks: a table defined twice, a table made by dots, a value
  // that is no table, an inline table on the path, and an array met by the wrong kind of header.
  // `07:32` fails because a second colon is required after the minutes.
  const char* refused[] = {
      "a = 9223372036854775808\n",  // beyond int64
      "a = -9223372036854775809\n",
      "a = 0x8000000000000000\n",
      "a = 1e400\n",  // beyond double
      "a = 07:32\n",  // seconds are required in 1.0
      "a = 1979-05-27T07:32\n",
      "a = 1979-02-29\n",  // not a leap year
      "a = 12:00:61\n",
      "a = 1979-05-27T07:32:00+24:00\n",
      "a = \"\\e\"\n",  // 1.1 escapes are not 1.0
      "a = \"\\x41\"\n",
      "a = { b = 1,\n c = 2 }\n",  // no line breaks inside inline tables in 1.0
      "a = { b = 1, }\n",
      "a = \"\"\"x\"\"\"\"\"\"\n",
      "[a]\n[a.b]\n[a]\n",
      "a.b = 1\n[a]\n",
      "a.b = 1\n[a.b]\n",
      "[a]\nb = {}\n[a.b.c]\n",
      "[[a]]\n[a]\n",
      "a = []\n[[a]]\n",
      "\"\"\"k\"\"\" = 1\n",
      "a = 1 # bad \x7F comment\n",
      "a = 'x\x01'\n",
  };
  for (const char* text : refused) EXPECT_THROW(Document::parse(text), ParseError) << text;
  // The length is given because a string built from the bare pointer would end at the NUL and lose
  // the byte under test.
  EXPECT_THROW(Document::parse(std::string("a = 1\n\0", 7)), ParseError);
}

TEST(Parser, AcceptsTheCornersOfTomlOneZero) {
  // Two rules on tables are covered besides the number limits: a header may pass through `apple`,
  // which a dotted key made, and `[x]` may define a table that `[x.y.z]` only implied.
  const Plain plain = parse_plain(
      "min = -9223372036854775808\nmax = 9223372036854775807\nhex = 0x7FFF_FFFF_FFFF_FFFF\n"
      "tiny = 1e-400\nleap = 2000-02-29\nsecond = 23:59:60\n"
      "[fruit]\napple.color = \"red\"\n[fruit.apple.texture]\nsmooth = true\n"
      "[x.y.z]\n[x]\nk = 1\n");
  EXPECT_EQ(std::get<std::int64_t>(plain.find("min")->value), INT64_MIN);
  EXPECT_EQ(std::get<std::int64_t>(plain.find("max")->value), INT64_MAX);
  EXPECT_EQ(std::get<std::int64_t>(plain.find("hex")->value), INT64_MAX);
  EXPECT_EQ(std::get<double>(plain.find("tiny")->value), 0.0);
  EXPECT_TRUE(plain.find("leap")->is_datetime());
  // find returns nullptr for a missing key, so this chain depends on each step being present.
  EXPECT_TRUE(plain.find("fruit")->find("apple")->find("texture")->find("smooth")->is_bool());
  EXPECT_EQ(std::get<std::int64_t>(plain.find("x")->find("k")->value), 1);
}

TEST(Parser, RefusesNestingDeepEnoughToExhaustTheStack) {
  // The value of `a` starts at depth 1, so the innermost of 200 arrays is at 201, within the bound
  // of 256.
  EXPECT_NO_THROW(Document::parse("a = " + std::string(200, '[') + std::string(200, ']') + "\n"));
  EXPECT_THROW(Document::parse("a = " + std::string(100000, '[') + "\n"), ParseError);
  std::string inline_tables = "a = ";
  // These tables are never closed, so the text is invalid in any case. The point is that parse
  // throws at the bound instead of recursing 5000 levels.
  for (int i = 0; i < 5000; ++i) inline_tables += "{ b = ";
  EXPECT_THROW(Document::parse(inline_tables), ParseError);
}

// Every part of a dotted key or a header is one table deeper, and the tables
// are walked recursively (rendering, plain values): the same bound applies.
TEST(Parser, RefusesKeysAndHeadersThatNestTablesTooDeeply) {
  // Builds a key of `parts` names: dotted(3) is `a.a.a`.
  auto dotted = [](int parts) {
    std::string key = "a";
    for (int i = 1; i < parts; ++i) key += ".a";
    return key;
  };
  std::string long_inline = "x = ";
  // Each key of 200 parts fits the bound alone; the second one, starting inside the first one's
  // table, does not.
  for (int i = 0; i < 200; ++i) long_inline += "{ " + dotted(200) + " = ";
  // In the case of a header and key adding up, the header uses 200 levels, which leaves 56 for a
  // key of 200 parts.
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"header of 100 parts", "[" + dotted(100) + "]\nk = 1\n", true},
      {"header of 100000 parts", "[" + dotted(100000) + "]\nk = 1\n", false},
      {"dotted key of 100000 parts", dotted(100000) + " = 1\n", false},
      {"header and key adding up", "[" + dotted(200) + "]\n" + dotted(200) + " = 1\n", false},
      {"inline tables of long keys", long_inline, false},
      {"array of tables of 100000 parts", "[[" + dotted(100000) + "]]\n", false},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      const Document doc = Document::parse(c.text);
      // Rendering walks the same nested tables recursively, so the accepted case tests that walk
      // too, and the text has to come back byte for byte.
      EXPECT_EQ(doc.render(), c.text) << c.name;
    } else {
      EXPECT_THROW(Document::parse(c.text), ParseError) << c.name;
    }
  }
}

TEST(Parser, DecodesStringsOfEveryKind) {
  // The line break right after the opening triple quotes is not part of the value, and a backslash
  // at a line end swallows the break and the indent after it. Literal strings keep backslashes,
  // and two quotes in a row do not close the triple-quoted one.
  const Plain plain = parse_plain(
      "basic = \"tab\\t quote\\\" \\u00e9 \\U0001F600\"\n"
      "literal = 'C:\\dir\\'\n"
      "multi = \"\"\"\nline one\nline \\\n   two\"\"\"\n"
      "raw = '''\n''quoted'' '''\n");
  // The escapes come out as UTF-8: two bytes for U+00E9, four for U+1F600.
  EXPECT_EQ(std::get<std::string>(plain.find("basic")->value), "tab\t quote\" \xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(std::get<std::string>(plain.find("literal")->value), "C:\\dir\\");
  EXPECT_EQ(std::get<std::string>(plain.find("multi")->value), "line one\nline two");
  EXPECT_EQ(std::get<std::string>(plain.find("raw")->value), "''quoted'' ");
}

}  // namespace
}  // namespace zephra::toml
