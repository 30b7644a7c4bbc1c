// Writes a document back as text: sections in document order, each with its
// header line and its key lines (dotted ones included) in the order they were
// written. What was parsed is written from its own text; what is new is laid
// out like its neighbours.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "toml/access.h"
#include "toml/document.h"
#include "toml/format.h"
#include "toml/lexer.h"

namespace zephra::toml {

using detail::Access;
using detail::Eol;
using detail::Position;
using Path = std::vector<std::string_view>;

namespace {

std::string_view eol_text(Eol eol) { return eol == Eol::CrLf ? "\r\n" : "\n"; }

void append_key(std::string& out, std::string_view name) {
  if (detail::is_bare_key(name)) {
    out += name;
  } else {
    out += detail::format_key(name);
  }
}

// A run of names in a shared pool of path parts.
struct PathRef {
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
};

struct Leaf {
  enum class Kind : std::uint8_t { Value, Ghost, EmptyDotted };
  Position position;
  Kind kind;
  const Access::Entry* entry;
  PathRef path;  // dotted parts before the key, relative to the section
};

struct Section {
  Position position;
  const Table* table;  // nullptr: comments left by a removed table
  PathRef path;
  bool element;
  const detail::Text* ghost;
};

// Parsed text comes in document order already: check before sorting, since
// stable_sort takes a scratch buffer on every call.
template <typename It>
void sort_by_position(It begin, It end) {
  const auto before = [](const auto& a, const auto& b) { return a.position < b.position; };
  if (!std::is_sorted(begin, end, before)) std::stable_sort(begin, end, before);
}

class Renderer {
 public:
  explicit Renderer(const Document& doc) : doc_(doc), eol_(Access::eol(doc)) {}

  std::string run() {
    const std::size_t hint = Access::size_hint(doc_);
    out_.reserve(hint + hint / 8 + 64);
    // Room for a section per 64 bytes parsed, three names deep: growing these
    // step by step copied them over and over on large files.
    sections_.reserve(hint / 64);
    section_names_.reserve(hint / 64 * 3);
    if (Access::bom(doc_)) out_ += "\xEF\xBB\xBF";
    Path path;
    visit(doc_.root(), path, false);
    sort_by_position(sections_.begin(), sections_.end());
    // Comment lines right after the last table's keys (its commented-out
    // options) belong to that table: tables added after it go below them.
    // From the first blank line on, the file's tail stays at the end.
    const std::string& all_trailing = Access::trailing(doc_);
    const std::size_t split = first_blank_line(all_trailing);
    const std::string_view own_comments = std::string_view(all_trailing).substr(0, split);
    std::size_t last_parsed = sections_.size();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      const Section& section = sections_[i];
      if (!section.table || Access::position(*section.table) != detail::kNoPosition) last_parsed = i;
    }
    // Only comments that follow a parsed line: a file of comments alone
    // keeps them where they are.
    const bool comments_stay = !own_comments.empty() && last_parsed + 1 < sections_.size() &&
                               sections_[last_parsed].table && has_parsed_line(*sections_[last_parsed].table);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      const Section& section = sections_[i];
      if (!section.table) {
        write_ghost(*section.ghost);
      } else {
        render_section(*section.table, section.path, section.element, section.table == &doc_.root());
        leaves_.clear();
        leaf_names_.clear();
      }
      if (comments_stay && i == last_parsed) {
        flush();
        out_ += own_comments;
        if (!own_comments.ends_with('\n')) out_ += eol_text(eol_);
      }
    }
    // Comments left by a table removed from the end keep the blank line that
    // set them apart from it; with nothing after them it goes too.
    if (after_ghost_ && ends_with_blank_line()) {
      out_.resize(out_.size() - 1);
      if (!out_.empty() && out_.back() == '\r') out_.pop_back();
    }
    const std::string_view trailing =
        comments_stay ? std::string_view(all_trailing).substr(split) : std::string_view(all_trailing);
    if (!trailing.empty()) {
      flush();
      out_ += trailing;
    } else if (pending_ && Access::final_newline(doc_)) {
      flush();
    }
    return std::move(out_);
  }

 private:
  // Sections in depth-first order; a new table takes the place right after
  // the table visited before it.
  void visit(const Table& table, Path& path, bool element) {
    if (Access::position(table) != detail::kNoPosition) latest_ = Access::position(table);
    sections_.push_back({latest_, &table, store(section_names_, path), element, nullptr});
    descend(table, path);
  }

  static PathRef store(Path& pool, const Path& path) {
    PathRef ref{static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(path.size())};
    pool.insert(pool.end(), path.begin(), path.end());
    return ref;
  }

  // Key lines of a section (or an inline table) in the order they were
  // written, new ones after the line they follow in table order. Appended to
  // leaves_; returns where they start.
  std::size_t collect_leaves(const Table& table) {
    const std::size_t start = leaves_.size();
    walk_path_.clear();
    walk(table);
    Position latest = detail::kNoPosition;
    for (std::size_t i = start; i < leaves_.size(); ++i) {
      Leaf& leaf = leaves_[i];
      if (leaf.position == detail::kNoPosition) {
        leaf.position = latest;
      } else {
        latest = std::max(latest, leaf.position);
      }
    }
    sort_by_position(leaves_.begin() + static_cast<std::ptrdiff_t>(start), leaves_.end());
    return start;
  }

  void walk(const Table& t) {
    for (const auto& entry : Access::entries(t)) {
      const auto removed = Access::removed(entry);
      if (removed == 1) {
        leaves_.push_back({Access::line(entry).position, Leaf::Kind::Ghost, &entry, {}});
        continue;
      }
      if (removed) continue;
      const Item& value = entry.value();
      if (const Table* child = value.as_table()) {
        if (Access::form(*child) == Access::Form::Dotted) {
          if (child->empty()) {
            leaves_.push_back(
                {Access::position(*child), Leaf::Kind::EmptyDotted, &entry, store(leaf_names_, walk_path_)});
          } else {
            walk_path_.push_back(entry.key());
            walk(*child);
            walk_path_.pop_back();
          }
          continue;
        }
        if (Access::form(*child) == Access::Form::Standard) continue;
      } else if (value.is_array_of_tables()) {
        continue;
      }
      const PathRef path = walk_path_.empty() ? PathRef{} : store(leaf_names_, walk_path_);
      leaves_.push_back({Access::line(entry).position, Leaf::Kind::Value, &entry, path});
    }
  }

  void descend(const Table& table, Path& path) {
    for (const auto& entry : Access::entries(table)) {
      const auto removed = Access::removed(entry);
      if (removed == 2) {
        sections_.push_back(
            {Access::line(entry).position, nullptr, PathRef{}, false, &Access::line(entry).prefix});
        continue;
      }
      if (removed) continue;
      const Item& value = entry.value();
      if (const Table* child = value.as_table()) {
        if (Access::form(*child) == Access::Form::Inline) continue;
        path.push_back(entry.key());
        if (Access::form(*child) == Access::Form::Dotted) {
          descend(*child, path);
        } else {
          visit(*child, path, false);
        }
        path.pop_back();
      } else if (const ArrayOfTables* tables = value.as_array_of_tables()) {
        path.push_back(entry.key());
        for (const Table& element : Access::tables(*tables)) visit(element, path, true);
        path.pop_back();
      }
    }
  }

  // Line ends are written when the next line starts, so that a last line
  // without a line break keeps lacking one.
  void flush() {
    if (pending_) out_ += eol_text(pending_eol_ == Eol::None ? eol_ : pending_eol_);
    pending_ = false;
  }
  void end_line(Eol eol) {
    pending_ = true;
    pending_eol_ = eol;
    after_ghost_ = false;
  }

  // Comments a removed item left behind: they end with the blank line that
  // separated them from it.
  void write_ghost(std::string_view text) {
    flush();
    out_ += text;
    after_ghost_ = true;
  }

  static bool has_parsed_line(const Table& table) {
    if (Access::header(table).set) return true;
    for (const auto& entry : Access::entries(table))
      if (!Access::removed(entry) && Access::line(entry).set) return true;
    return false;
  }

  // Where the first blank line of `text` starts (its size when none).
  static std::size_t first_blank_line(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) return start;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return text.size();
  }

  // The comment and blank lines above a key or header. Right after comments
  // left by a removed item, one blank line is enough.
  void write_prefix(std::string_view prefix) {
    if (after_ghost_ && ends_with_blank_line()) {
      std::size_t i = 0;
      while (i < prefix.size() && (prefix[i] == ' ' || prefix[i] == '\t' || prefix[i] == '\r')) ++i;
      if (i < prefix.size() && prefix[i] == '\n') prefix.remove_prefix(i + 1);
    }
    after_ghost_ = false;
    out_ += prefix;
  }

  static bool starts_with_blank_line(std::string_view text) {
    const auto end = text.find_first_not_of(" \t\r");
    return end != std::string_view::npos && text[end] == '\n';
  }

  bool ends_with_blank_line() const {
    std::size_t end = out_.size();
    if (end == 0 || out_[end - 1] != '\n') return false;
    --end;
    while (end > 0 && (out_[end - 1] == ' ' || out_[end - 1] == '\t' || out_[end - 1] == '\r')) --end;
    return end == 0 || out_[end - 1] == '\n';
  }

  void render_section(const Table& table, PathRef path, bool element, bool root) {
    const std::size_t start = collect_leaves(table);
    const std::size_t end = leaves_.size();
    bool has_values = false;
    for (std::size_t i = start; i < end; ++i) has_values = has_values || leaves_[i].kind != Leaf::Kind::Ghost;
    bool header = !root;
    if (header && !element) {
      if (Access::implicit(table)) {
        // Only its keys call for a header: once emptied it renders nothing,
        // so that removing what was added gives the original text back.
        header = has_values;
      } else if (Access::fresh(table) && !has_values && !table.empty()) {
        header = false;  // a new table holding only tables: its sub-tables' headers say it all
      }
    }
    if (root && end > start && sections_.size() > 1) lift_opening_comments(start, end);
    if (header) render_header(table, path, element);
    neighbour_ = nullptr;
    // By index: rendering inline tables appends to leaves_ (and may move it).
    for (std::size_t i = start; i < end; ++i) {
      const Leaf leaf = leaves_[i];
      render_leaf(leaf);
    }
  }

  // A file that opens with a comment block and then a table keeps that block
  // on top when keys are added to its (so far empty) root.
  void lift_opening_comments(std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) {
      if (Access::line(*leaves_[i].entry).set) return;
    }
    const Section& next = sections_[1];
    if (!next.table || Access::position(*next.table) != kFirstLine) return;
    const detail::HeaderLine& h = Access::header(*next.table);
    if (!h.set) return;
    const std::string lifted = detail::detached_comments(h.prefix);
    if (lifted.empty()) return;
    out_ += lifted;
    lifted_from_ = next.table;
    lifted_size_ = lifted.size();
  }

  void render_header(const Table& table, PathRef path, bool element) {
    const detail::HeaderLine& h = Access::header(table);
    const bool first = out_.empty() || out_ == "\xEF\xBB\xBF";
    flush();
    if (h.set) {
      std::string_view prefix = h.prefix;
      if (&table == lifted_from_) prefix.remove_prefix(lifted_size_);
      // The file's first line, now below new keys: keep them apart.
      if (Access::position(table) == kFirstLine && !first && !starts_with_blank_line(prefix)) {
        out_ += eol_text(eol_);
      }
      // Now first although it was not: the blank lines that kept it apart from
      // the keys above it (removed since) go with them.
      if (Access::position(table) != kFirstLine && first) {
        while (starts_with_blank_line(prefix)) prefix.remove_prefix(prefix.find('\n') + 1);
      }
      write_prefix(prefix);
    } else if (!first) {
      out_ += eol_text(eol_);  // a blank line before a new table
    }
    out_ += element ? "[[" : "[";
    if (h.set && same_names(h.path, section_names_, path)) {
      out_ += h.path;
    } else {
      for (std::uint32_t i = 0; i < path.size; ++i) {
        if (i) out_.push_back('.');
        append_key(out_, section_names_[path.begin + i]);
      }
    }
    out_ += element ? "]]" : "]";
    if (h.set) {
      out_ += h.suffix;
      end_line(h.eol);
    } else {
      end_line(eol_);
    }
  }

  void render_leaf(const Leaf& leaf) {
    const auto& entry = *leaf.entry;
    const detail::KeyLine& line = Access::line(entry);
    if (leaf.kind == Leaf::Kind::Ghost) {
      write_ghost(line.prefix);
      return;
    }
    flush();
    const detail::KeyLine* style = neighbour_;
    if (line.set) {
      write_prefix(line.prefix);
    } else if (style) {
      const std::string_view p = style->prefix;
      const auto nl = p.find_last_of('\n');
      const std::string_view indent = nl == std::string_view::npos ? p : p.substr(nl + 1);
      if (indent.find('#') == std::string_view::npos) out_ += indent;
    }
    write_key(line, leaf.path, entry.key(), style);
    out_.push_back('=');
    if (leaf.kind == Leaf::Kind::EmptyDotted) {
      out_ += " {}";
      end_line(eol_);
      return;
    }
    write_decorated(entry.value(), style ? &style_value_prefix_ : nullptr);
    if (line.set) {
      neighbour_ = &line;
      style_value_prefix_ = Access::decor(entry.value()).prefix;
      end_line(line.eol);
    } else {
      end_line(eol_);
    }
  }

  // Whether the key parts written in `text` (`a . "b"`, or `a.b.` with the
  // dot after the last part) name `path`. Parsed text is read again rather
  // than kept as names: almost every key and header is compared only once.
  bool same_names(std::string_view text, const Path& pool, PathRef path) {
    detail::Cursor c(text);
    for (std::uint32_t i = 0;; ++i) {
      detail::skip_blanks(c);
      if (c.at_end()) return i == path.size;
      if (i == path.size) return false;
      if (!next_part_is(c, pool[path.begin + i])) return false;
      detail::skip_blanks(c);
      if (c.peek() == '.') ++c.p;
    }
  }

  // Reads the key part at `c` and tells whether it is `name`. Bare parts and
  // quoted ones without escapes are compared where they stand.
  bool next_part_is(detail::Cursor& c, std::string_view name) {
    const char quote = c.peek();
    if (quote != '"' && quote != '\'') {
      const char* start = c.p;
      while (c.p < c.end && is_bare_char(*c.p)) ++c.p;
      return std::string_view(start, static_cast<std::size_t>(c.p - start)) == name;
    }
    const std::string_view rest(c.p + 1, static_cast<std::size_t>(c.end - c.p - 1));
    const std::size_t close = rest.find(quote);
    if (close != std::string_view::npos &&
        (quote == '\'' || rest.substr(0, close).find('\\') == std::string_view::npos)) {
      c.p += close + 2;
      return rest.substr(0, close) == name;
    }
    name_.clear();
    detail::scan_key_part(c, name_);
    return name_ == name;
  }

  static bool is_bare_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  void write_key(const detail::KeyLine& line, PathRef path, std::string_view name,
                 const detail::KeyLine* style) {
    const std::string_view key = line.key;
    const std::string_view dotted = key.substr(0, line.leaf);
    if (line.set && (dotted.empty() ? path.size == 0 : same_names(dotted, leaf_names_, path))) {
      out_ += dotted;
    } else {
      for (std::uint32_t i = 0; i < path.size; ++i) {
        append_key(out_, leaf_names_[path.begin + i]);
        out_.push_back('.');
      }
    }
    if (line.set) {
      out_ += key.substr(line.leaf);
    } else {
      append_key(out_, name);
      out_ += style ? blanks_at_end(style->key) : std::string_view(" ");
    }
  }

  // The blanks between a key's last part and `=`.
  static std::string_view blanks_at_end(std::string_view key) {
    const auto last = key.find_last_not_of(" \t");
    return last == std::string_view::npos ? key : key.substr(last + 1);
  }

  // A value with the blanks (and comment) around it.
  void write_decorated(const Item& value, const std::string* style_prefix) {
    const detail::Decor& decor = Access::decor(value);
    if (decor.set) {
      out_ += decor.prefix;
    } else {
      out_ += style_prefix ? std::string_view(*style_prefix) : std::string_view(" ");
    }
    write_value(value);
    if (decor.set) out_ += decor.suffix;
  }

  void write_value(const Item& value) {
    if (const Array* array = value.as_array()) {
      out_.push_back('[');
      const auto& values = Access::values(*array);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const detail::Decor& decor = Access::decor(values[i]);
        out_ += decor.prefix;
        write_value(values[i]);
        out_ += decor.suffix;
        if (i + 1 < values.size() || Access::trailing_comma(*array)) out_.push_back(',');
      }
      out_ += Access::trailing(*array);
      out_.push_back(']');
    } else if (const Table* table = value.as_table()) {
      write_inline(*table);
    } else if (const ArrayOfTables* tables = value.as_array_of_tables()) {
      // Only reachable for an array of tables placed inside `{}` or `[]` by
      // hand; written as an array of inline tables.
      out_.push_back('[');
      bool first = true;
      for (const Table& element : Access::tables(*tables)) {
        if (!first) out_ += ", ";
        first = false;
        write_inline(element);
      }
      out_.push_back(']');
    } else {
      out_ += value.raw();
    }
  }

  void write_inline(const Table& table) {
    out_.push_back('{');
    const std::size_t start = collect_leaves(table);
    const std::size_t end = leaves_.size();
    bool first = true;
    for (std::size_t i = start; i < end; ++i) {
      const Leaf leaf = leaves_[i];
      if (leaf.kind == Leaf::Kind::Ghost) continue;
      if (!first) out_.push_back(',');
      first = false;
      const detail::KeyLine& line = Access::line(*leaf.entry);
      out_ += line.set ? std::string_view(line.prefix) : std::string_view(" ");
      write_key(line, leaf.path, leaf.entry->key(), nullptr);
      out_.push_back('=');
      if (leaf.kind == Leaf::Kind::EmptyDotted) {
        out_ += " {}";
      } else {
        write_decorated(leaf.entry->value(), nullptr);
      }
    }
    out_ += Access::inline_trailing(table);
    out_.push_back('}');
    leaves_.resize(start);
  }

  // The parser numbers the root 0 and the document's first line 1.
  static constexpr Position kFirstLine = 1;

  const Document& doc_;
  const Eol eol_;
  const Table* lifted_from_ = nullptr;
  std::size_t lifted_size_ = 0;
  std::string out_;
  bool pending_ = false;
  bool after_ghost_ = false;
  Eol pending_eol_ = Eol::None;
  Position latest_ = detail::kNoPosition;
  std::vector<Section> sections_;
  Path section_names_;  // pool of the sections' paths
  std::vector<Leaf> leaves_;
  Path leaf_names_;  // pool of the leaves' dotted paths
  Path walk_path_;
  const detail::KeyLine* neighbour_ = nullptr;
  std::string name_;  // a key part read again from its text
  std::string style_value_prefix_;
};

}  // namespace

std::string Document::render() const { return Renderer(*this).run(); }

}  // namespace zephra::toml
