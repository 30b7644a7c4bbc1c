/*
 * Builds, copies and reshapes the values of a TOML document. An Item holds its value in a variant,
 * next to the raw spelling and the decor around it; the scalar factories fill value and spelling
 * together, while arrays and tables are owned through a unique_ptr. from_json and copy() recurse
 * through nested values. Whatever enters an array by push_back passes make_inline first, as a
 * section cannot stand between brackets. The Access helpers at the end rewrite layout, form and
 * positions when a value moves to another kind of place.
 */
#include "toml/item.h"

#include <limits>

#include "core/errors.h"
#include "toml/access.h"
#include "toml/format.h"
#include "toml/table.h"

namespace zephra::toml {

using detail::Access;

Item::Item() = default;
Item::Item(Item&&) noexcept = default;
Item& Item::operator=(Item&&) noexcept = default;
Item::~Item() = default;

Item Item::string(std::string_view value) {
  Item item;
  item.value_ = std::string(value);
  // The spelling is stored apart from the value, so the two have to be set together, here and in
  // the factories below.
  item.raw_ = detail::format_string(value);
  return item;
}

Item Item::integer(std::int64_t value) {
  Item item;
  item.value_ = value;
  item.raw_ = detail::format_integer(value);
  return item;
}

Item Item::floating(double value) {
  Item item;
  item.value_ = value;
  item.raw_ = detail::format_float(value);
  return item;
}

Item Item::boolean(bool value) {
  Item item;
  item.value_ = value;
  item.raw_ = value ? "true" : "false";
  return item;
}

Item Item::datetime(const Datetime& value) {
  Item item;
  item.value_ = value;
  item.raw_ = value.to_string();
  return item;
}

Item Item::array() {
  Item item;
  item.value_ = std::make_unique<Array>();
  return item;
}

Item Item::table() { return table(Table()); }

Item Item::table(Table&& value) {
  Item item;
  item.value_ = std::make_unique<Table>(std::move(value));
  return item;
}

Item Item::inline_table() {
  Item item = table();
  Access::form(*item.as_table()) = Access::Form::Inline;
  return item;
}

Item Item::array_of_tables() {
  Item item;
  item.value_ = std::make_unique<ArrayOfTables>();
  return item;
}

// Recurses into arrays and objects. A JSON null has no TOML form and throws from the default
// branch, at whatever depth it stands, so the caller gets a whole item or none.
Item Item::from_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return string(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return integer(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // 9223372036854775807 still fits; 9223372036854775808 is refused here, where the cast below
      // would turn it negative.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw MalformedDataError("integer too large for TOML: " + value.dump());
      }
      return integer(static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float:
      return floating(value.get<double>());
    case Json::value_t::array: {
      Item item = array();
      // push_back makes an object element an inline table, so a JSON array of objects becomes
      // `[{...}, {...}]` and not an array of tables.
      for (const auto& element : value) item.as_array()->push_back(from_json(element));
      return item;
    }
    case Json::value_t::object: {
      Item item = table();
      Table& table = *item.as_table();
      for (auto it = value.begin(); it != value.end(); ++it) table.set(it.key(), from_json(it.value()));
      return item;
    }
    default:
      throw MalformedDataError("TOML has no form for the JSON value " + value.dump());
  }
}

namespace {

Table copy_table(const Table& source);

Array copy_array(const Array& source) {
  Array out;
  // Added to the vector directly: push_back would replace the copied decor with a layout of its
  // own.
  for (const Item& value : Access::values(source)) Access::values(out).push_back(value.copy());
  Access::trailing(out) = Access::trailing(source);
  Access::trailing_comma(out) = Access::trailing_comma(source);
  return out;
}

Table copy_table(const Table& source) {
  Table out;
  auto& entries = Access::entries(out);
  entries.reserve(source.size());
  for (const auto& entry : Access::entries(source)) {
    // A removed entry can still sit in the vector with only a mark on it; the copy leaves it out.
    if (Access::removed(entry)) continue;
    auto& copied = Access::append(out, entry.key(), entry.value().copy());
    // Takes over how the key was written, and with it the old position, which copy() clears
    // afterwards.
    Access::line(copied) = Access::line(entry);
  }
  Access::form(out) = Access::form(source);
  Access::implicit(out) = Access::implicit(source);
  Access::fresh(out) = Access::fresh(source);
  Access::header(out) = Access::header(source);
  Access::inline_trailing(out) = Access::inline_trailing(source);
  Access::within_inline(out) = Access::within_inline(source);
  return out;
}

}  // namespace

// A deep copy: containers get new owners, and spelling and decor go along so that the copy is
// written like the original.
Item Item::copy() const {
  Item out;
  out.raw_ = raw_;
  out.decor_ = decor_;
  switch (value_.index()) {
    // Index 0 is an item without a value, and the copy stays one.
    case 0:
      break;
    case 1:
      out.value_ = std::get<1>(value_);
      break;
    case 2:
      out.value_ = std::get<2>(value_);
      break;
    case 3:
      out.value_ = std::get<3>(value_);
      break;
    case 4:
      out.value_ = std::get<4>(value_);
      break;
    case 5:
      out.value_ = std::get<5>(value_);
      break;
    case 6:
      out.value_ = std::make_unique<Array>(copy_array(*std::get<6>(value_)));
      break;
    case 7:
      out.value_ = std::make_unique<Table>(copy_table(*std::get<7>(value_)));
      break;
    case 8: {
      auto copied = std::make_unique<ArrayOfTables>();
      for (const Table& table : Access::tables(*std::get<8>(value_))) {
        Access::tables(*copied).push_back(copy_table(table));
      }
      out.value_ = std::move(copied);
      break;
    }
  }
  // The key lines copied above still hold the positions of the original; left in, they would tie
  // the copy to the place where that stood.
  detail::forget_positions(out);
  return out;
}

// The numbers follow the order of the variant's alternatives, as they do in copy(); a change to
// that order has to be carried into both.
Item::Type Item::type() const {
  switch (value_.index()) {
    case 1:
      return Type::String;
    case 2:
      return Type::Integer;
    case 3:
      return Type::Float;
    case 4:
      return Type::Boolean;
    case 5:
      return Type::Datetime;
    case 6:
      return Type::Array;
    case 8:
      return Type::ArrayOfTables;
    default:
      return Type::Table;
  }
}

const std::string* Item::as_string() const { return std::get_if<std::string>(&value_); }

std::optional<std::int64_t> Item::as_integer() const {
  if (const auto* v = std::get_if<std::int64_t>(&value_)) return *v;
  return std::nullopt;
}

// No conversion takes place: an integer item gives nullopt here, and a float gives nullopt from
// as_integer().
std::optional<double> Item::as_float() const {
  if (const auto* v = std::get_if<double>(&value_)) return *v;
  return std::nullopt;
}

std::optional<bool> Item::as_bool() const {
  if (const auto* v = std::get_if<bool>(&value_)) return *v;
  return std::nullopt;
}

const Datetime* Item::as_datetime() const { return std::get_if<Datetime>(&value_); }

Array* Item::as_array() {
  auto* v = std::get_if<std::unique_ptr<Array>>(&value_);
  return v ? v->get() : nullptr;
}
// The non-const overload only looks the pointer up and changes nothing, so the const one can reuse
// it through the cast.
const Array* Item::as_array() const { return const_cast<Item*>(this)->as_array(); }

Table* Item::as_table() {
  auto* v = std::get_if<std::unique_ptr<Table>>(&value_);
  return v ? v->get() : nullptr;
}
const Table* Item::as_table() const { return const_cast<Item*>(this)->as_table(); }

ArrayOfTables* Item::as_array_of_tables() {
  auto* v = std::get_if<std::unique_ptr<ArrayOfTables>>(&value_);
  return v ? v->get() : nullptr;
}
const ArrayOfTables* Item::as_array_of_tables() const {
  return const_cast<Item*>(this)->as_array_of_tables();
}

// ---- Array

Array::Array() = default;
Array::Array(Array&&) noexcept = default;
Array& Array::operator=(Array&&) noexcept = default;
Array::~Array() = default;

// The decor the value came with is replaced. The returned reference points into the vector, so a
// later push_back or erase can invalidate it.
Item& Array::push_back(Item value) {
  detail::make_inline(value);
  detail::Decor decor;
  decor.set = true;
  if (!values_.empty()) {
    // Lay the new element out like the one before it; a lone first element
    // written right after `[` still gets a blank after the comma.
    const detail::Text& last_prefix = Access::decor(values_.back()).prefix;
    // A second element after `[1` gets a blank, giving `[1, 2`; a third takes the second's prefix.
    // A line break in the prefix is copied even from a lone element, so a list with one element
    // per line stays so.
    if (values_.size() >= 2 || last_prefix.view().find('\n') != std::string_view::npos) {
      decor.prefix = last_prefix;
    } else {
      decor.prefix = " ";
    }
  }
  Access::decor(value) = std::move(decor);
  values_.push_back(std::move(value));
  return values_.back();
}

// An index past the end is ignored.
void Array::erase(std::size_t index) {
  if (index >= values_.size()) return;
  // The second element moves to the front and takes the first one's prefix: `[1, 2]` without its 1
  // becomes `[2]`, not `[ 2]`.
  if (index == 0 && values_.size() > 1) Access::decor(values_[1]).prefix = Access::decor(values_[0]).prefix;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  // A comma with no element before it, `[,]`, is not valid TOML.
  if (values_.empty()) trailing_comma_ = false;
}

// ---- helpers shared by the editing code

namespace detail {

void forget_positions(Table& table) {
  Access::position(table) = kNoPosition;
  Access::defined(table) = false;
  auto& entries = Access::entries(table);
  // Entries marked as removed are really erased here, so pointers to entries of this table may not
  // outlive the call.
  std::erase_if(entries, [](const Access::Entry& e) { return Access::removed(e) != 0; });
  for (auto& entry : entries) {
    Access::line(entry).position = kNoPosition;
    forget_positions(entry.value());
  }
}

void forget_positions(Item& item) {
  // A scalar falls through all the branches: its position is kept in the key line of its entry,
  // which the table overload resets.
  if (Table* table = item.as_table()) {
    forget_positions(*table);
  } else if (Array* array = item.as_array()) {
    for (Item& value : Access::values(*array)) forget_positions(value);
  } else if (ArrayOfTables* tables = item.as_array_of_tables()) {
    for (Table& table : Access::tables(*tables)) forget_positions(table);
  }
}

namespace {

// A dotted child keeps its form, since `a.b = 1` may stand between braces too, and only what lies
// under it is converted. Other child tables go to make_inline, which calls back here, so the two
// walk the tree together.
void inline_children(Table& table) {
  for (auto& entry : Access::entries(table)) {
    Item& value = entry.value();
    if (Table* child = value.as_table()) {
      if (Access::form(*child) == Access::Form::Dotted) {
        inline_children(*child);
      } else {
        make_inline(value);
      }
    } else if (value.is_array_of_tables()) {
      make_inline(value);
    }
  }
}

// Comments and line breaks cannot live inside `{}`: entries laid out for a
// section are laid out afresh.
void reset_layout(Table& table) {
  auto& entries = Access::entries(table);
  std::erase_if(entries, [](const Access::Entry& e) { return Access::removed(e) != 0; });
  for (auto& entry : entries) {
    Access::line(entry) = KeyLine();
    Access::decor(entry.value()) = Decor();
    // The keys of a dotted child are written out among this table's own, so their layout goes too;
    // any other child table keeps its inner layout.
    if (Table* child = entry.value().as_table(); child && Access::form(*child) == Access::Form::Dotted) {
      reset_layout(*child);
    }
  }
}

}  // namespace

// Acts only on a dotted table marked as lying within braces. The mark is cleared at the end, so a
// second call changes nothing.
void leave_inline(Item& item) {
  Table* table = item.as_table();
  if (!table || Access::form(*table) != Access::Form::Dotted || !Access::within_inline(*table)) return;
  // A lambda cannot call itself by name, so it gets itself as an argument. Each dotted child has
  // its own mark, hence the recursion.
  auto clear = [](auto&& self, Table& t) -> void {
    Access::within_inline(t) = false;
    for (auto& entry : Access::entries(t)) {
      if (Table* child = entry.value().as_table(); child && Access::form(*child) == Access::Form::Dotted) {
        self(self, *child);
      }
    }
  };
  reset_layout(*table);
  clear(clear, *table);
}

void make_inline(Item& item) {
  if (Table* table = item.as_table()) {
    // A table that is already inline keeps its spacing; only its children are looked at.
    if (Access::form(*table) != Access::Form::Inline) {
      reset_layout(*table);
      Access::form(*table) = Access::Form::Inline;
      // The implicit mark and the header line belong to a section, which this table no longer is.
      Access::implicit(*table) = false;
      Access::header(*table) = HeaderLine();
      Access::inline_trailing(*table) = table->empty() ? "" : " ";
    }
    inline_children(*table);
  } else if (ArrayOfTables* tables = item.as_array_of_tables()) {
    // push_back makes each moved table inline. The new array is complete and has the item's decor
    // before it is assigned, because the assignment destroys the array of tables that `tables`
    // points to.
    Item array = Item::array();
    for (Table& element : Access::tables(*tables)) {
      array.as_array()->push_back(Item::table(std::move(element)));
    }
    Access::decor(array) = Access::decor(item);
    item = std::move(array);
  } else if (Array* array = item.as_array()) {
    // Nested arrays are entered as well, so that a table at a deeper level, as in `[[{...}]]`, is
    // reached.
    for (Item& value : Access::values(*array)) {
      if (value.is_table() || value.is_array_of_tables() || value.is_array()) make_inline(value);
    }
  }
}

}  // namespace detail

}  // namespace zephra::toml
