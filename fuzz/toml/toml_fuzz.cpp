// Properties of the TOML document library under arbitrary input:
//  - whatever parses renders back byte for byte;
//  - whatever we render after edits parses again with our parser and renders
//    back identically, and toml++ accepts it whenever it accepted the input
//    (toml++ has limits of its own, e.g. at most 64 digits of fractional
//    seconds, that valid input may exceed);
//  - toml++ never aborts, whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "toml/document.h"
#include "toml/tomlplusplus_check.h"

namespace {

using zephra::Json;
using zephra::toml::Document;
using zephra::toml::Item;
using zephra::toml::Table;

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s\n--- first\n%.*s\n--- second\n%.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

// A small deterministic choice stream seeded from the input.
struct Choices {
  std::uint32_t state;
  unsigned next(unsigned n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 16) % n;
  }
};

void edit(Table& table, Choices& choose, int depth) {
  if (depth > 4) return;
  int budget = 6;
  for (const std::string& key : table.keys()) {
    if (budget-- == 0) break;
    Item* item = table.get(key);
    switch (choose.next(7)) {
      case 0:
        if (Table* child = item->as_table()) edit(*child, choose, depth + 1);
        break;
      case 1:
        table.set(key, Json("replaced"));
        break;
      case 2:
        table.remove(key);
        break;
      case 3:
        table.set(key + "_new", Json{{"a", 1}, {"b", {{"c", true}, {"d", Json::array({1, 2})}}}});
        break;
      case 4:
        table.set(key + "_copy", item->copy());
        break;
      case 5:
        if (Table* child = item->as_table()) table.set(key, item->copy());
        break;
      default:
        break;
    }
  }
  if (choose.next(2)) table.set("fuzz_added", Json("v"));
  if (choose.next(3) == 0) table.set("fuzz_table", Item::table());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool tomlplusplus_accepts_input = true;
  try {
    zephra::toml::check_with_tomlplusplus(text);
  } catch (const zephra::MalformedDataError&) {
    tomlplusplus_accepts_input = false;
  }

  Document doc;
  try {
    doc = Document::parse(text);
  } catch (const zephra::MalformedDataError&) {
    return 0;
  }
  const std::string rendered = doc.render();
  if (rendered != text) fail("parse -> render is not the identity", text, rendered);

  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  Choices choose{seed};
  edit(doc.root(), choose, 0);
  const std::string edited = doc.render();
  try {
    const Document again = Document::parse(edited);
    if (again.render() != edited)
      fail("edited text does not render back identically", edited, again.render());
  } catch (const zephra::MalformedDataError& e) {
    fail(e.what(), text, edited);
  }
  if (tomlplusplus_accepts_input) {
    try {
      zephra::toml::check_with_tomlplusplus(edited);
    } catch (const zephra::MalformedDataError& e) {
      fail(e.what(), text, edited);
    }
  }
  return 0;
}
