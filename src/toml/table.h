#pragma once
// A TOML table being edited: the root of a document, a `[standard]` table, a
// table defined by dotted keys (`a.b = 1` defines a and a.b), an inline table
// `{ k = v }`, or one element of an array of tables `[[t]]`.
//
// Entries keep their order and their layout. Editing rules:
//  - set() of an existing key replaces the value where it stands, keeping the
//    blanks around it and its same-line comment; a table replacing a table
//    keeps the old one's header line and form (standard, dotted or inline);
//  - set() of a new key adds it to this very table: a value goes on a new line
//    after the last key of the table's section (also when other tables follow),
//    indented and spaced like its neighbours; a table becomes a `[header]`
//    table after this table's last sub-table (inside an inline table it
//    becomes inline); a new table that holds only tables gets no header line;
//  - remove() drops the entry with its own line(s) and the comment lines right
//    above it; comments separated from it by a blank line stay where they are;
//  - a table with no header of its own that is left empty renders nothing (it
//    stays in memory), and an emptied dotted table renders as `key = {}`.
// Pointers and references to items stay valid until their table is edited.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "toml/item.h"
#include "toml/layout.h"

namespace zephra::toml {

class Table {
 public:
  class Entry {
   public:
    // Lets a table build its entries in place; nothing else can make one.
    class Tag {
      friend class Table;
      Tag() = default;
    };
    Entry(Tag, std::string&& name, Item&& value);

    const std::string& key() const { return name_; }
    Item& value() { return value_; }
    const Item& value() const { return value_; }

   private:
    friend struct detail::Access;
    friend class Table;
    Entry(std::string name, Item value);
    std::string name_;
    Item value_;
    detail::KeyLine line_;
    // Non-zero once removed: the entry then only keeps the comments it leaves
    // behind (line_.prefix): 1 where a key stood, 2 where a table stood.
    std::uint8_t removed_ = 0;
  };

  // Iterates over the entries in order.
  template <typename E, typename It>
  class Iterator {
   public:
    using value_type = E;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(It at, It end) : at_(at), end_(end) { skip(); }
    E& operator*() const { return *at_; }
    E* operator->() const { return &*at_; }
    Iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    void skip() {
      while (at_ != end_ && at_->removed_) ++at_;
    }
    It at_{}, end_{};
  };
  using iterator = Iterator<Entry, std::vector<Entry>::iterator>;
  using const_iterator = Iterator<const Entry, std::vector<Entry>::const_iterator>;

  // A new, empty standard table.
  Table();
  Table(Table&&) noexcept;
  Table& operator=(Table&&) noexcept;
  ~Table();

  // The value of `key`, or nullptr when absent.
  Item* get(std::string_view key);
  const Item* get(std::string_view key) const;
  bool contains(std::string_view key) const { return get(key) != nullptr; }
  // `key` is present and holds a table (standard, dotted or inline).
  bool is_table(std::string_view key) const;
  // The table under `key`, or nullptr when absent or not a table.
  Table* get_table(std::string_view key);
  const Table* get_table(std::string_view key) const;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return {entries_.begin(), entries_.end()}; }
  iterator end() { return {entries_.end(), entries_.end()}; }
  const_iterator begin() const { return {entries_.begin(), entries_.end()}; }
  const_iterator end() const { return {entries_.end(), entries_.end()}; }
  std::vector<std::string> keys() const;

  // Sets `key` (see the editing rules above) and returns the stored item.
  Item& set(std::string_view key, Item value);
  // Item::from_json(value): a JSON object becomes a table; null and integers
  // beyond int64 throw MalformedDataError. `set("k", "text")` sets a string.
  Item& set(std::string_view key, const Json& value);
  // Removes `key`; false when it was absent.
  bool remove(std::string_view key);

  bool is_inline() const { return form_ == Form::Inline; }
  bool is_dotted() const { return form_ == Form::Dotted; }
  // A standard table with no header line of its own (`a` in a file that only
  // has `[a.b]`).
  bool is_implicit() const { return implicit_; }

  Plain to_plain() const;

 private:
  friend struct detail::Access;
  enum class Form : std::uint8_t { Standard, Dotted, Inline };

  Entry* find(std::string_view key);
  const Entry* find(std::string_view key) const;
  Entry& append(std::string&& name, Item&& value);
  void rebuild_index() const;

  std::vector<Entry> entries_;
  std::size_t size_ = 0;                      // entries not removed
  mutable std::vector<std::uint32_t> index_;  // open-addressing hash of entry numbers (large tables)
  mutable std::size_t indexed_ = 0;           // entries covered by index_
  Form form_ = Form::Standard;
  bool implicit_ = false;
  bool fresh_ = true;           // made by the program, not parsed
  bool defined_ = false;        // parser: header seen or fully defined (inline)
  bool within_inline_ = false;  // a dotted table inside `{}`: everything in it is inline
  detail::Position position_ = detail::kNoPosition;
  detail::HeaderLine header_;     // standard tables and array-of-tables elements
  detail::Text inline_trailing_;  // inline tables: blanks before `}`
};

// The elements of `[[name]]`: standard tables, each with its own header line.
class ArrayOfTables {
 public:
  ArrayOfTables();
  ArrayOfTables(ArrayOfTables&&) noexcept;
  ArrayOfTables& operator=(ArrayOfTables&&) noexcept;
  ~ArrayOfTables();

  std::size_t size() const { return tables_.size(); }
  bool empty() const { return tables_.empty(); }
  Table& operator[](std::size_t index) { return tables_[index]; }
  const Table& operator[](std::size_t index) const { return tables_[index]; }
  std::vector<Table>::iterator begin() { return tables_.begin(); }
  std::vector<Table>::iterator end() { return tables_.end(); }
  std::vector<Table>::const_iterator begin() const { return tables_.begin(); }
  std::vector<Table>::const_iterator end() const { return tables_.end(); }

  // Appends a new element after the last one.
  Table& push_back();
  void erase(std::size_t index);

 private:
  friend struct detail::Access;
  std::vector<Table> tables_;
};

}  // namespace zephra::toml
