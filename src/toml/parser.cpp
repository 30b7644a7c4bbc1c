// The structure of a TOML document: key/value lines, table headers, arrays
// and inline tables, and the rules on defining each table only once.
#include <string>
#include <string_view>
#include <vector>

#include "toml/access.h"
#include "toml/document.h"
#include "toml/lexer.h"

namespace zephra::toml {

using detail::Access;
using detail::Cursor;
using detail::Eol;
using detail::Position;

namespace {

// Deeper nesting of arrays and inline tables is refused rather than risking
// the stack on hostile input.
constexpr int kMaxDepth = 256;

// A key as written (see parse_key).
struct Key {
  // Start of the key in the source, so that an error found after the value has been read can still
  // point at the key.
  const char* at;
  std::string_view text;
  // In `a . b = 1` this is 3: `a .` comes before it and ` b ` from it on. It is 0 for a key
  // without dots.
  std::uint32_t leaf;  // where the last part's blanks start in `text`
};

// Reads the text in a single forward pass and fills the document as it goes. A header selects
// section_ and section_depth_, and the key lines after it store into that table until the next
// header. Any refusal throws, so nothing has to be undone. An instance serves one run() only,
// since the cursor is used up.
class Parser {
 public:
  Parser(std::string_view text, Document& doc) : c_(text), doc_(doc) {}

  void run() {
    Table& root = Access::root(doc_);
    const std::string_view text(c_.p, static_cast<std::size_t>(c_.end - c_.p));
    if (text.starts_with("\xEF\xBB\xBF")) {
      Access::bom(doc_) = true;
      c_.p += 3;
    }
    // Runs before any line is read, so bad encoding is refused ahead of a syntax error, even one
    // that stands earlier in the text.
    detail::validate_utf8(c_);
    const std::size_t nl = text.find('\n');
    // The first line break decides for the whole document; a text without one counts as Lf. The
    // renderer uses this for lines that were added.
    Access::eol(doc_) = nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? Eol::CrLf : Eol::Lf;
    // An empty text counts as ending in a line break, so the first key added to it is rendered
    // with one.
    Access::final_newline(doc_) = text.empty() || text.back() == '\n';
    Access::size_hint(doc_) = text.size();
    Access::fresh(root) = false;
    Access::defined(root) = true;
    // The root takes 0, so a header on the first key or header line gets 1. The renderer relies on
    // this number to recognise it.
    Access::position(root) = next_position_++;
    section_ = &root;

    // Start of the blank and comment lines that belong to no key or header yet. It moves on only
    // after such a line, so the prefix holds everything in between plus the line's own indent.
    // What is left at the end becomes the document's trailing text.
    const char* trivia = c_.p;
    while (!c_.at_end()) {
      detail::skip_blanks(c_);
      if (c_.at_end()) break;
      const char ch = *c_.p;
      if (ch == '#') {
        detail::skip_comment(c_);
        if (!c_.at_end() && detail::take_eol(c_) == Eol::None) c_.fail("expected a line break");
        continue;
      }
      if (detail::take_eol(c_) != Eol::None) continue;
      const std::string_view prefix(trivia, static_cast<std::size_t>(c_.p - trivia));
      if (ch == '[') {
        parse_header(prefix);
      } else {
        parse_keyval_line(prefix);
      }
      trivia = c_.p;
    }
    Access::trailing(doc_).assign(trivia, c_.end);
  }

 private:
  // Blanks, then an optional comment; the line must end there.
  std::string_view line_rest(Eol& eol) {
    const char* start = c_.p;
    detail::skip_blanks(c_);
    if (c_.peek() == '#') detail::skip_comment(c_);
    const std::string_view rest(start, static_cast<std::size_t>(c_.p - start));
    eol = detail::take_eol(c_);
    // Eol::None is fine only at the end of the text. In `a = 1 b = 2` the cursor stands on `b`
    // here, and the error names column 7.
    if (eol == Eol::None && !c_.at_end()) c_.fail("expected the end of the line");
    return rest;
  }

  std::string_view blanks() {
    const char* start = c_.p;
    detail::skip_blanks(c_);
    return {start, static_cast<std::size_t>(c_.p - start)};
  }

  // `a . "b" . c`: the names of the parts, and the key as written from its
  // first part to the blanks after the last one (the blanks before the first
  // part belong to the caller). `depth` is how deep the key starts: each part
  // is one table deeper, and everything that walks the tables later is
  // recursive, so the same bound as for nested values applies.
  Key parse_key(std::vector<std::string>& names, int depth) {
    names.clear();
    Key key{c_.p, {}, 0};
    for (;;) {
      // Tested before each part, so a key of 100000 parts stops at the bound instead of being read
      // in full. Starting at depth 200, 56 parts pass and the 57th is refused.
      if (depth + static_cast<int>(names.size()) >= kMaxDepth) c_.fail("keys and tables nested too deeply");
      if (!names.empty()) detail::skip_blanks(c_);
      detail::scan_key_part(c_, names.emplace_back());
      detail::skip_blanks(c_);
      if (c_.peek() != '.') break;
      ++c_.p;
      // Overwritten at each dot, so the last one wins.
      key.leaf = static_cast<std::uint32_t>(c_.p - key.at);
    }
    key.text = std::string_view(key.at, static_cast<std::size_t>(c_.p - key.at));
    return key;
  }

  void parse_keyval_line(std::string_view prefix) {
    const Key key = parse_key(names_, section_depth_);
    if (c_.peek() != '=') c_.fail("expected '=' after a key");
    ++c_.p;
    // Each key part counts as a level: for `a = [[1]]` in the root the value starts at 1, the
    // outer array is at 2 and the inner one at 3.
    Item value = parse_value(section_depth_ + static_cast<int>(names_.size()));
    Eol eol;
    // Reading the rest of the line first means that stray text is refused before a duplicate key
    // is looked for, and that the suffix is in place when insert moves the value away.
    Access::decor(value).suffix = line_rest(eol);
    insert(*section_, names_, key, std::move(value), prefix, eol, false);
  }

  // Stores `key = value` into `table`, creating the tables of a dotted key.
  void insert(Table& table, std::vector<std::string>& names, const Key& key, Item&& value,
              std::string_view prefix, Eol eol, bool within_inline) {
    const char* key_at = key.at;
    // One number for the whole key line, shared by the tables its dots create. The value has been
    // parsed by now, so keys inside an inline table have smaller numbers than the key holding it.
    const Position position = next_position_++;
    Table* target = &table;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      Access::Entry* entry = Access::find(*target, names[i]);
      if (!entry) {
        Item item = Item::table();
        Table& created = *item.as_table();
        // The form records that dots made this table: later dotted keys may add to it and a longer
        // header may pass through it, but a header naming it is refused.
        Access::form(created) = Access::Form::Dotted;
        Access::fresh(created) = false;
        Access::defined(created) = true;
        Access::position(created) = position;
        Access::within_inline(created) = within_inline;
        // The item has been moved into the parent, so the table is fetched again from the stored
        // entry.
        target = Access::append(*target, names[i], std::move(item)).value().as_table();
        continue;
      }
      Table* next = entry->value().as_table();
      // Dotted keys may not reach into a table that a header opened or implied, nor into an inline
      // table: after `[a.b]` and `[a]`, the line `b.c = 1` is refused.
      if (!next || Access::form(*next) != Access::Form::Dotted) {
        c_.fail(key_at, "key '" + names[i] + "' is already defined and cannot take dotted keys");
      }
      target = next;
    }
    std::string& leaf = names.back();
    if (Access::find(*target, leaf)) c_.fail(key_at, "key '" + leaf + "' is defined twice");
    Access::decor(value).set = true;
    // The last name is moved out, so the caller's list is spent after this call. parse_key clears
    // it before the next use.
    Access::Entry& entry = Access::append(*target, std::move(leaf), std::move(value));
    detail::KeyLine& line = Access::line(entry);
    line.prefix = prefix;
    line.key = key.text;
    line.leaf = key.leaf;
    line.eol = eol;
    line.position = position;
    line.set = true;
  }

  void parse_header(std::string_view prefix) {
    const char* at = c_.p;
    ++c_.p;
    const bool array = c_.peek() == '[';
    if (array) ++c_.p;
    std::vector<std::string>& parts = names_;
    // Taken before the blanks, so the path keeps the spacing inside the brackets as written.
    const char* path_at = c_.p;
    detail::skip_blanks(c_);
    // A header path starts at the root whatever section came before, hence depth 0.
    parse_key(parts, 0);
    const std::string_view path(path_at, static_cast<std::size_t>(c_.p - path_at));
    const int depth = static_cast<int>(parts.size());
    if (c_.peek() != ']') c_.fail("expected ']' at the end of a table header");
    ++c_.p;
    if (array) {
      if (c_.peek() != ']') c_.fail("expected ']]' at the end of an array-of-tables header");
      ++c_.p;
    }
    Eol eol;
    // The line is read to its end before the tree is touched, so the errors below concern
    // definitions only. They use `at` because the cursor has left the header.
    const std::string_view suffix = line_rest(eol);
    const Position position = next_position_++;

    Table* table = &Access::root(doc_);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Access::Entry* entry = Access::find(*table, parts[i]);
      if (!entry) {
        Item item = Item::table();
        Table& created = *item.as_table();
        // Named only on the way to a deeper table, so it stays undefined and its own header may
        // still come: `[x.y.z]` followed by `[x]` is valid.
        Access::implicit(created) = true;
        Access::fresh(created) = false;
        Access::position(created) = position;
        table = Access::append(*table, parts[i], std::move(item)).value().as_table();
      } else if (Table* next = entry->value().as_table()) {
        if (next->is_inline()) c_.fail(at, "inline table '" + parts[i] + "' cannot be extended");
        table = next;
      } else if (ArrayOfTables* tables = entry->value().as_array_of_tables()) {
        // A path through an array of tables means its newest element: after `[[a]]`, `[a.b]` puts
        // b into the last a. An array made by a header has at least one element, as it is created
        // together with its first.
        table = &Access::tables(*tables).back();
      } else {
        c_.fail(at, "key '" + parts[i] + "' is not a table");
      }
    }

    const std::string& name = parts.back();
    Access::Entry* entry = Access::find(*table, name);
    Table* section = nullptr;
    if (!array) {
      if (!entry) {
        Item item = Item::table();
        section = Access::append(*table, name, std::move(item)).value().as_table();
      } else {
        Table* existing = entry->value().as_table();
        // Only a table that longer headers have implied can be taken over here. This refuses a
        // second `[a]`, an `[a]` after `a.b = 1`, and an `[a]` after `[[a]]`.
        if (!existing || Access::form(*existing) != Access::Form::Standard || Access::defined(*existing)) {
          c_.fail(at, "table '" + name + "' is defined twice");
        }
        section = existing;
      }
    } else {
      if (!entry) {
        entry = &Access::append(*table, name, Item::array_of_tables());
      } else if (!entry->value().is_array_of_tables()) {
        // A plain array is a different kind of value, so `a = []` followed by `[[a]]` ends here.
        c_.fail(at, "'" + name + "' is not an array of tables");
      }
      section = &Access::tables(*entry->value().as_array_of_tables()).emplace_back();
    }
    Access::implicit(*section) = false;
    Access::fresh(*section) = false;
    Access::defined(*section) = true;
    Access::position(*section) = position;
    detail::HeaderLine& header = Access::header(*section);
    header.prefix = prefix;
    header.path = path;
    header.suffix = suffix;
    header.eol = eol;
    header.set = true;
    section_ = section;
    // Keys below the header count on from its depth: under `[a.b]`, the value of `c.d = 1` starts
    // at 2 + 2 = 4.
    section_depth_ = depth;
  }

  // Blanks after `=` or `,`, then a value (its decor prefix is set here).
  Item parse_value(int depth) {
    const std::string_view lead = blanks();
    Item value = Access::make_item();
    const char ch = c_.peek();
    if (ch == '[') {
      parse_array(value, depth + 1);
    } else if (ch == '{') {
      parse_inline_table(value, depth + 1);
    } else {
      detail::scan_scalar(c_, value);
    }
    Access::decor(value).prefix = lead;
    Access::decor(value).set = true;
    return value;
  }

  void parse_array(Item& item, int depth) {
    // Checked on entry, before any element is parsed, because parse_value and this function call
    // each other once per level.
    if (depth > kMaxDepth) c_.fail("arrays and inline tables nested too deeply");
    ++c_.p;
    auto array = std::make_unique<Array>();
    auto& values = Access::values(*array);
    for (;;) {
      const char* space = c_.p;
      detail::skip_array_space(c_);
      const std::string_view before(space, static_cast<std::size_t>(c_.p - space));
      if (c_.peek() == ']') {
        ++c_.p;
        Access::trailing(*array) = before;
        // This branch is reached right after `[` or after a comma, so a bracket here means a
        // trailing comma unless the array is empty: true for `[1,]`, false for `[]`.
        Access::trailing_comma(*array) = !values.empty();
        break;
      }
      Item value = parse_value(depth);
      // The space was skipped before parse_value ran and it found no blanks to record, so the
      // prefix is replaced with the full stretch before the element.
      Access::decor(value).prefix = before;
      const char* after = c_.p;
      detail::skip_array_space(c_);
      const std::string_view between(after, static_cast<std::size_t>(c_.p - after));
      if (c_.peek() == ',') {
        Access::decor(value).suffix = between;
        values.push_back(std::move(value));
        ++c_.p;
        continue;
      }
      if (c_.peek() != ']') c_.fail("expected ',' or ']' in an array");
      ++c_.p;
      values.push_back(std::move(value));
      // Space before a comma belongs to the element, space before the closing bracket to the
      // array.
      Access::trailing(*array) = between;
      Access::trailing_comma(*array) = false;
      break;
    }
    Access::payload(item) = std::move(array);
  }

  void parse_inline_table(Item& item, int depth) {
    if (depth > kMaxDepth) c_.fail("arrays and inline tables nested too deeply");
    ++c_.p;
    Item holder = Item::inline_table();
    Table& table = *holder.as_table();
    Access::fresh(table) = false;
    Access::defined(table) = true;
    std::string_view lead = blanks();
    if (c_.peek() == '}') {
      ++c_.p;
      Access::inline_trailing(table) = lead;
    } else {
      std::vector<std::string> names;  // not names_: a nested inline table may be parsed meanwhile
      for (;;) {
        const Key key = parse_key(names, depth);
        if (c_.peek() != '=') c_.fail("expected '=' after a key");
        ++c_.p;
        // The table already counts through `depth`, so a one-part key adds no level and each
        // further part adds one. At depth 2, a table under `b` is at 3 and one under `b.c` at 4.
        Item value = parse_value(depth + static_cast<int>(names.size()) - 1);
        const std::string_view after = blanks();
        const char next = c_.peek();
        if (next == ',') {
          Access::decor(value).suffix = after;
          insert(table, names, key, std::move(value), lead, Eol::None, true);
          ++c_.p;
          // The blanks after a comma become the prefix of the next key, so they are read here and
          // not at the top of the loop.
          lead = blanks();
          if (c_.peek() == '}') c_.fail("trailing comma in an inline table");
          continue;
        }
        if (next != '}') c_.fail("expected ',' or '}' in an inline table");
        ++c_.p;
        insert(table, names, key, std::move(value), lead, Eol::None, true);
        Access::inline_trailing(table) = after;
        break;
      }
    }
    Access::payload(item) = std::move(Access::payload(holder));
  }

  Cursor c_;
  Document& doc_;
  std::vector<std::string> names_;  // of the key or header being read
  Table* section_ = nullptr;
  int section_depth_ = 0;  // tables between the root and section_
  // Goes up by one for each key stored and each header read; the renderer sorts by it to restore
  // the written order.
  Position next_position_ = 0;
};

}  // namespace

Document Document::parse(std::string_view text) {
  Document doc;
  Parser(text, doc).run();
  return doc;
}

}  // namespace zephra::toml
