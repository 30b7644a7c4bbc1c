#pragma once
// Plain values: what a TOML text means, without its layout. Tables keep their
// keys in file order; dates and times are a kind of their own.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "toml/datetime.h"

namespace zephra::toml {

struct Plain {
  struct Member;
  using Array = std::vector<Plain>;
  using Table = std::vector<Member>;  // in file order, keys unique

  std::variant<std::string, std::int64_t, double, bool, Datetime, Array, Table> value;

  bool is_string() const { return std::holds_alternative<std::string>(value); }
  bool is_integer() const { return std::holds_alternative<std::int64_t>(value); }
  bool is_float() const { return std::holds_alternative<double>(value); }
  bool is_bool() const { return std::holds_alternative<bool>(value); }
  bool is_datetime() const { return std::holds_alternative<Datetime>(value); }
  bool is_array() const { return std::holds_alternative<Array>(value); }
  bool is_table() const { return std::holds_alternative<Table>(value); }

  // The member `key` of a table, or nullptr (also when this is not a table).
  const Plain* find(std::string_view key) const;
};

struct Plain::Member {
  std::string key;
  Plain value;
};

// The strict TOML 1.0 parser: text → plain values (the root table). Throws
// ParseError (a MalformedDataError) on anything TOML 1.0 does not allow.
Plain parse_plain(std::string_view text);

// Plain values as JSON: tables become objects (key order kept), arrays
// arrays, scalars their JSON kind. A date or time has no JSON form and throws
// MalformedDataError, as does a float that is not finite (inf, nan).
Json to_json(const Plain& value);

// The strict parse straight to JSON: to_json(parse_plain(text)).
Json parse_to_json(std::string_view text);

}  // namespace zephra::toml
