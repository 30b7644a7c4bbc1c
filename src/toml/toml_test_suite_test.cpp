// The shared toml-test suite (TOML 1.0.0 file list): every valid case parses,
// renders back byte for byte and decodes to its expected values; every
// invalid case is refused, by us and by toml++ (which must never abort).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "testing/test_env.h"
#include "toml/document.h"
#include "toml/errors.h"
#include "toml/tagged_json.h"
#include "toml/tomlplusplus_check.h"

namespace zephra::toml {
namespace {

namespace fs = std::filesystem;

fs::path suite_dir() { return testing::shared_dir() / "toml-test"; }

// `kind` is a leading path such as "valid/", and entries not ending in .toml are passed over. A
// list that cannot be opened gives an empty result, which the count test below would notice.
std::vector<std::string> cases(std::string_view kind) {
  std::ifstream list(suite_dir() / "files-toml-1.0.0");
  std::vector<std::string> out;
  for (std::string line; std::getline(list, line);) {
    if (line.starts_with(kind) && line.ends_with(".toml")) out.push_back(line);
  }
  return out;
}

// A date/time alone is not a TOML document, so it is parsed as the value of a key `v`. This lets
// two spellings of one moment be compared by their fields.
Datetime datetime_of(const std::string& text) {
  const Plain plain = parse_plain("v = " + text);
  const Plain* v = plain.find("v");
  if (!v || !v->is_datetime()) throw std::runtime_error("not a date/time: " + text);
  return std::get<Datetime>(v->value);
}

// NaN and infinity are matched by name first; the rest goes to std::stod, which throws when the
// text does not start with a number.
double float_of(const std::string& text) {
  if (text == "nan" || text == "+nan" || text == "-nan") return std::nan("");
  if (text == "inf" || text == "+inf") return INFINITY;
  if (text == "-inf") return -INFINITY;
  return std::stod(text);
}

// Compares tagged JSON by meaning, as the suite asks: 0xff equals 255, 0.0
// equals -0.0, date/times to the millisecond.
bool same_meaning(const Json& expected, const Json& actual, std::string& why, const std::string& at) {
  // Both members must be strings. A TOML table that happens to have the keys `type` and `value`
  // holds objects or arrays there in tagged form, so it is not mistaken for a scalar.
  const bool tagged = expected.is_object() && expected.size() == 2 && expected.contains("type") &&
                      expected.contains("value") && expected["type"].is_string() &&
                      expected["value"].is_string();
  if (tagged) {
    // A missing type reads as null, which never equals the expected string.
    if (!actual.is_object() || actual.value("type", Json()) != expected["type"]) {
      why = at + ": expected " + expected.dump() + ", got " + actual.dump();
      return false;
    }
    const std::string type = expected["type"];
    const std::string want = expected["value"];
    const std::string got = actual["value"];
    // Strings and booleans are settled by this comparison of texts; the branches below replace it
    // for other types.
    bool same = want == got;
    if (type == "integer") {
      same = std::stoll(want) == std::stoll(got);
    } else if (type == "float") {
      const double a = float_of(want), b = float_of(got);
      // NaN is not equal to itself, so two NaNs need a test of their own.
      same = (std::isnan(a) && std::isnan(b)) || a == b;
    } else if (type.starts_with("datetime") || type == "date-local" || type == "time-local") {
      Datetime a = datetime_of(want), b = datetime_of(got);
      // Integer division cuts off the finer digits: 123456789 becomes 123.
      a.nanosecond /= 1000000;
      b.nanosecond /= 1000000;
      same = a == b;
    }
    if (!same) why = at + ": expected " + want + ", got " + got;
    return same;
  }
  if (expected.is_object()) {
    // With equal sizes, finding each expected key also rules out extra ones.
    if (!actual.is_object() || actual.size() != expected.size()) {
      why = at + ": keys differ: expected " + expected.dump() + ", got " + actual.dump();
      return false;
    }
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (!actual.contains(it.key())) {
        why = at + ": missing key " + it.key();
        return false;
      }
      // The path grows with each level, as in root.a[0], and the first difference ends the search,
      // so `why` names that place.
      if (!same_meaning(it.value(), actual[it.key()], why, at + "." + it.key())) return false;
    }
    return true;
  }
  if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size()) {
      why = at + ": arrays differ: expected " + expected.dump() + ", got " + actual.dump();
      return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (!same_meaning(expected[i], actual[i], why, at + "[" + std::to_string(i) + "]")) return false;
    }
    return true;
  }
  why = at + ": unexpected expected-value " + expected.dump();
  return false;
}

TEST(TomlTestSuite, ListsTheWholeToml100Selection) {
  ZEPHRA_SKIP_WITHOUT_SHARED_SUITE("toml-test");
  // Fixed totals catch a shortened list, with which the refusal and acceptance loops would have
  // fewer cases to fail on.
  EXPECT_EQ(cases("valid/").size(), 210u);
  EXPECT_EQ(cases("invalid/").size(), 499u);
}

TEST(TomlTestSuite, EveryValidCaseParsesRendersBackAndDecodesToItsValues) {
  ZEPHRA_SKIP_WITHOUT_SHARED_SUITE("toml-test");
  int passed = 0;
  for (const std::string& name : cases("valid/")) {
    SCOPED_TRACE(name);
    const std::string text = testing::read_bytes(suite_dir() / name);
    // Cuts the five characters of ".toml", so valid/x.toml is paired with valid/x.json.
    std::string json_name = name.substr(0, name.size() - 5) + ".json";
    const Json expected = parse_json(testing::read_bytes(suite_dir() / json_name));
    try {
      const Document doc = Document::parse(text);
      EXPECT_EQ(doc.render(), text);
      std::string why;
      EXPECT_TRUE(same_meaning(expected, tagged_json(doc.to_plain()), why, "root")) << why;
      // `why` stays empty unless a difference was found, so a case counts only when both the text
      // and the values agree.
      if (doc.render() == text && why.empty()) ++passed;
    } catch (const ParseError& e) {
      ADD_FAILURE() << "refused: " << e.what();
    }
  }
  EXPECT_EQ(passed, 210);
}

TEST(TomlTestSuite, EveryInvalidCaseIsRefused) {
  ZEPHRA_SKIP_WITHOUT_SHARED_SUITE("toml-test");
  int refused = 0;
  for (const std::string& name : cases("invalid/")) {
    const std::string text = testing::read_bytes(suite_dir() / name);
    try {
      Document::parse(text);
      // Reached only when parsing returned normally. An exception other than ParseError leaves the
      // loop and fails the whole test.
      ADD_FAILURE() << name << " was accepted";
    } catch (const ParseError& e) {
      // Lines and columns count from 1, so a zero would mean that no position was recorded.
      EXPECT_GE(e.line(), 1u);
      EXPECT_GE(e.column(), 1u);
      ++refused;
    }
  }
  EXPECT_EQ(refused, 499);
}

TEST(TomlTestSuite, TomlplusplusAcceptsTheValidCases) {
  ZEPHRA_SKIP_WITHOUT_SHARED_SUITE("toml-test");
  for (const std::string& name : cases("valid/")) {
    EXPECT_NO_THROW(check_with_tomlplusplus(testing::read_bytes(suite_dir() / name))) << name;
  }
}

// With its assertions on, toml++ would abort on some of these (e.g.
// invalid/table/dot.toml); ours turn into refusals.
TEST(TomlTestSuite, TomlplusplusRefusesTheInvalidCasesWithoutAborting) {
  ZEPHRA_SKIP_WITHOUT_SHARED_SUITE("toml-test");
  for (const std::string& name : cases("invalid/")) {
    EXPECT_THROW(check_with_tomlplusplus(testing::read_bytes(suite_dir() / name)), MalformedDataError)
        << name;
  }
}

}  // namespace
}  // namespace zephra::toml
