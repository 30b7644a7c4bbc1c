#pragma once
// One value of an editable TOML document: a string, integer, float, boolean,
// date/time, array, table (standard `[t]`, dotted `t.k = v` or inline
// `{ k = v }`) or array of tables (`[[t]]`).
//
// An Item keeps the text it was parsed from (raw(), and the blanks and
// comment around it), so that a document renders back byte for byte. Items
// are move-only; copy() makes a deep copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "toml/datetime.h"
#include "toml/layout.h"

namespace zephra::toml {

class Array;
class ArrayOfTables;
class Table;
struct Plain;

namespace detail {
struct Access;
}

class Item {
 public:
  enum class Type : std::uint8_t { String, Integer, Float, Boolean, Datetime, Array, Table, ArrayOfTables };

  // New values, written in their plain TOML spelling: a basic string with
  // escapes, a decimal integer, the shortest float that reads back the same
  // ("1.0", "inf", "nan"), true/false, the RFC 3339 date/time.
  static Item string(std::string_view value);
  static Item integer(std::int64_t value);
  static Item floating(double value);
  static Item boolean(bool value);
  static Item datetime(const Datetime& value);
  static Item array();  // `[]`
  static Item table();  // a new, empty standard table (gets its own `[header]`)
  static Item table(Table&& value);
  static Item inline_table();     // `{}`
  static Item array_of_tables();  // `[[header]]` elements
  // string, bool, integer, float, array, object (→ standard table, members in
  // order). Null and integers beyond int64 have no TOML form: MalformedDataError.
  static Item from_json(const Json& value);

  Item(Item&&) noexcept;
  Item& operator=(Item&&) noexcept;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item();

  // A deep copy: same values, same spelling and comments inside, but no place
  // in any document (set() decides where it goes).
  Item copy() const;

  Type type() const;
  bool is_string() const { return type() == Type::String; }
  bool is_integer() const { return type() == Type::Integer; }
  bool is_float() const { return type() == Type::Float; }
  bool is_bool() const { return type() == Type::Boolean; }
  bool is_datetime() const { return type() == Type::Datetime; }
  bool is_array() const { return type() == Type::Array; }
  // Any table: standard, dotted or inline. Not an array of tables.
  bool is_table() const { return type() == Type::Table; }
  bool is_array_of_tables() const { return type() == Type::ArrayOfTables; }

  // The value when the item has that type, else nullptr / nullopt.
  const std::string* as_string() const;
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_float() const;
  std::optional<bool> as_bool() const;
  const Datetime* as_datetime() const;
  Array* as_array();
  const Array* as_array() const;
  Table* as_table();
  const Table* as_table() const;
  ArrayOfTables* as_array_of_tables();
  const ArrayOfTables* as_array_of_tables() const;

  // A scalar's spelling in the file (`0x1F`, `'C:\dir'`, `1979-05-27`);
  // empty for arrays and tables.
  std::string_view raw() const { return raw_; }

  Plain to_plain() const;

 private:
  friend struct detail::Access;
  Item();

  using Payload =
      std::variant<std::monostate, std::string, std::int64_t, double, bool, Datetime, std::unique_ptr<Array>,
                   std::unique_ptr<Table>, std::unique_ptr<ArrayOfTables>>;
  Payload value_;
  detail::Text raw_;
  detail::Decor decor_;
};

// An array value `[1, 2, 3]`. Its elements keep the blanks, line breaks and
// comments between them.
class Array {
 public:
  Array();
  Array(Array&&) noexcept;
  Array& operator=(Array&&) noexcept;
  ~Array();

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  Item& operator[](std::size_t index) { return values_[index]; }
  const Item& operator[](std::size_t index) const { return values_[index]; }
  std::vector<Item>::iterator begin() { return values_.begin(); }
  std::vector<Item>::iterator end() { return values_.end(); }
  std::vector<Item>::const_iterator begin() const { return values_.begin(); }
  std::vector<Item>::const_iterator end() const { return values_.end(); }

  // Appends a value laid out like the last element. Tables become inline
  // tables, arrays of tables arrays of inline tables.
  Item& push_back(Item value);
  void erase(std::size_t index);

 private:
  friend struct detail::Access;
  std::vector<Item> values_;
  detail::Text trailing_;  // blanks/comments after the last element (or its comma) before `]`
  bool trailing_comma_ = false;
};

}  // namespace zephra::toml
