#pragma once
// The library's own access to the private state of items, tables and
// documents (parser, renderer, editing helpers). Not for callers.
#include <string>
#include <string_view>
#include <vector>

#include "toml/document.h"
#include "toml/item.h"
#include "toml/table.h"

namespace zephra::toml::detail {

struct Access {
  using Form = Table::Form;
  using Entry = Table::Entry;

  static Item make_item() { return Item(); }
  static Item::Payload& payload(Item& item) { return item.value_; }
  static const Item::Payload& payload(const Item& item) { return item.value_; }
  static Text& raw(Item& item) { return item.raw_; }
  static Decor& decor(Item& item) { return item.decor_; }
  static const Decor& decor(const Item& item) { return item.decor_; }

  static Entry make_entry(std::string name, Item value) { return Entry(std::move(name), std::move(value)); }
  static KeyLine& line(Entry& entry) { return entry.line_; }
  static const KeyLine& line(const Entry& entry) { return entry.line_; }
  static std::uint8_t& removed(Entry& entry) { return entry.removed_; }
  static std::uint8_t removed(const Entry& entry) { return entry.removed_; }

  static std::vector<Entry>& entries(Table& table) { return table.entries_; }
  static const std::vector<Entry>& entries(const Table& table) { return table.entries_; }
  static Entry* find(Table& table, std::string_view key) { return table.find(key); }
  static Entry& append(Table& table, std::string name, Item&& value) {
    return table.append(std::move(name), std::move(value));
  }
  static Form& form(Table& table) { return table.form_; }
  static Form form(const Table& table) { return table.form_; }
  static bool& implicit(Table& table) { return table.implicit_; }
  static bool implicit(const Table& table) { return table.implicit_; }
  static bool& fresh(Table& table) { return table.fresh_; }
  static bool fresh(const Table& table) { return table.fresh_; }
  static bool& defined(Table& table) { return table.defined_; }
  static bool& within_inline(Table& table) { return table.within_inline_; }
  static bool within_inline(const Table& table) { return table.within_inline_; }
  static Position& position(Table& table) { return table.position_; }
  static Position position(const Table& table) { return table.position_; }
  static HeaderLine& header(Table& table) { return table.header_; }
  static const HeaderLine& header(const Table& table) { return table.header_; }
  static Text& inline_trailing(Table& table) { return table.inline_trailing_; }
  static const Text& inline_trailing(const Table& table) { return table.inline_trailing_; }

  static std::vector<Item>& values(Array& array) { return array.values_; }
  static const std::vector<Item>& values(const Array& array) { return array.values_; }
  static Text& trailing(Array& array) { return array.trailing_; }
  static const Text& trailing(const Array& array) { return array.trailing_; }
  static bool& trailing_comma(Array& array) { return array.trailing_comma_; }
  static bool trailing_comma(const Array& array) { return array.trailing_comma_; }

  static std::vector<Table>& tables(ArrayOfTables& array) { return array.tables_; }
  static const std::vector<Table>& tables(const ArrayOfTables& array) { return array.tables_; }

  static Table& root(Document& doc) { return *doc.root_; }
  static bool& bom(Document& doc) { return doc.bom_; }
  static bool bom(const Document& doc) { return doc.bom_; }
  static std::string& trailing(Document& doc) { return doc.trailing_; }
  static const std::string& trailing(const Document& doc) { return doc.trailing_; }
  static Eol& eol(Document& doc) { return doc.eol_; }
  static Eol eol(const Document& doc) { return doc.eol_; }
  static bool& final_newline(Document& doc) { return doc.final_newline_; }
  static bool final_newline(const Document& doc) { return doc.final_newline_; }
  static std::size_t& size_hint(Document& doc) { return doc.size_hint_; }
  static std::size_t size_hint(const Document& doc) { return doc.size_hint_; }
};

// The part of the comment and blank lines above an item that a blank line
// separates from it, when it holds a comment; else empty.
std::string detached_comments(std::string_view prefix);

// Drops every position and parse mark under `item`, so that a copy lands
// where set() puts it and not where the original stood.
void forget_positions(Item& item);
void forget_positions(Table& table);
// Turns tables under `item` (and the item itself) into inline tables, arrays
// of tables into arrays of inline tables: what a value inside `{}` or `[]` must be.
void make_inline(Item& item);
// A dotted table taken out of `{}` into a section: its keys get a section's
// layout (a line each) instead of the blanks they had between braces.
void leave_inline(Item& item);

}  // namespace zephra::toml::detail
