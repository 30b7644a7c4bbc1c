/*
 * Turns a parsed document into values without layout, and those into JSON. Text goes through
 * Document::parse, then Item and Table call each other's to_plain down the tree, and to_json walks
 * the result the same way. Each step builds a new tree and leaves its source unchanged. Dates, inf
 * and nan survive as plain values and are refused only on the way to JSON.
 */
#include "toml/plain.h"

#include <cmath>

#include "core/errors.h"
#include "toml/access.h"
#include "toml/document.h"

namespace zephra::toml {

using detail::Access;

Plain Item::to_plain() const {
  // The numbers are positions in the variant value_, so reordering its alternatives changes what
  // each case means.
  switch (value_.index()) {
    case 1:
      return Plain{std::get<1>(value_)};
    case 2:
      return Plain{std::get<2>(value_)};
    case 3:
      return Plain{std::get<3>(value_)};
    case 4:
      return Plain{std::get<4>(value_)};
    case 5:
      return Plain{std::get<5>(value_)};
    case 6: {
      Plain::Array out;
      const Array& array = *std::get<6>(value_);
      out.reserve(array.size());
      for (const Item& value : array) out.push_back(value.to_plain());
      return Plain{std::move(out)};
    }
    // Standard, dotted and inline tables all take this path, so the way a table was written no
    // longer shows.
    case 7:
      return std::get<7>(value_)->to_plain();
    case 8: {
      Plain::Array out;
      for (const Table& table : *std::get<8>(value_)) out.push_back(table.to_plain());
      return Plain{std::move(out)};
    }
    default:
      return Plain{Plain::Table{}};
  }
}

Plain Table::to_plain() const {
  Plain::Table out;
  out.reserve(size_);
  for (const Entry& entry : *this) out.push_back(Plain::Member{entry.key(), entry.value().to_plain()});
  return Plain{std::move(out)};
}

const Plain* Plain::find(std::string_view key) const {
  const auto* table = std::get_if<Table>(&value);
  if (!table) return nullptr;
  // A linear search, since members are kept in file order and not sorted by name.
  for (const auto& [name, member] : *table) {
    if (name == key) return &member;
  }
  return nullptr;
}

// The Document is a temporary that is gone on return; the result outlives it because Plain holds
// its own strings.
Plain parse_plain(std::string_view text) { return Document::parse(text).to_plain(); }

Json to_json(const Plain& value) {
  struct Visitor {
    Json operator()(const std::string& v) const { return Json(v); }
    Json operator()(std::int64_t v) const { return Json(v); }
    Json operator()(double v) const {
      if (!std::isfinite(v)) throw MalformedDataError("TOML value inf or nan has no JSON form");
      return Json(v);
    }
    Json operator()(bool v) const { return Json(v); }
    Json operator()(const Datetime& v) const {
      throw MalformedDataError("TOML date/time " + v.to_string() + " has no JSON form");
    }
    Json operator()(const Plain::Array& v) const {
      Json out = Json::array();
      for (const Plain& element : v) out.push_back(to_json(element));
      return out;
    }
    Json operator()(const Plain::Table& v) const {
      Json out = Json::object();
      for (const auto& [key, member] : v) out[key] = to_json(member);
      return out;
    }
  };
  return std::visit(Visitor{}, value.value);
}

Json parse_to_json(std::string_view text) { return to_json(parse_plain(text)); }

}  // namespace zephra::toml
