/*
 * Keeps the entries of a TOML table in order, finds them by key, and edits them without losing the
 * layout around them. Lookup goes through find, which scans small tables and uses a hash index on
 * larger ones; the index is filled lazily during lookups and dropped by remove. A removed entry
 * whose comments must stay is kept as a marker that lookup and iteration skip, so the entry vector
 * can be longer than the table's size. The FirstLine helpers search a table's subtree for the
 * earliest written line, whose comments remove may have to preserve.
 */
#include "toml/table.h"

#include <functional>

#include "toml/access.h"
#include "toml/plain.h"

namespace zephra::toml {

using detail::Access;

Table::Entry::Entry(std::string name, Item value) : name_(std::move(name)), value_(std::move(value)) {}
Table::Entry::Entry(Tag, std::string&& name, Item&& value)
    : name_(std::move(name)), value_(std::move(value)) {}

Table::Table() = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

namespace {

// Compared with the entry vector's length, removed markers included: 8 entries are scanned, the
// ninth brings in the index.
constexpr std::size_t kLinearLimit = 8;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

// A value written after `key =` (scalars, arrays, inline tables), as opposed
// to a table that has a section of its own or spreads over dotted keys.
bool on_key_line(const Item& item) {
  // Standard and dotted tables both give false here, as neither is written as a single value after
  // its key.
  if (const Table* table = item.as_table()) return table->is_inline();
  return !item.is_array_of_tables();
}

}  // namespace

// The comments above a removed item that a blank line separates from it: they
// describe what follows rather than the item, so they stay.
std::string detail::detached_comments(std::string_view prefix) {
  // Offset just past the last blank line. For "# a\n\n# b\n" the blank line ends at 5, so "#
  // a\n\n" is returned and "# b\n" goes with the item.
  std::size_t detach_end = std::string_view::npos;
  std::size_t start = 0;
  while (start < prefix.size()) {
    const std::size_t nl = prefix.find('\n', start);
    // Text after the last newline is not a whole line, so indentation before the key doesn't count
    // as a blank line.
    if (nl == std::string_view::npos) break;
    bool blank = true;
    for (std::size_t i = start; i < nl; ++i) {
      const char c = prefix[i];
      if (c != ' ' && c != '\t' && c != '\r') {
        blank = false;
        break;
      }
    }
    if (blank) detach_end = nl + 1;
    start = nl + 1;
  }
  if (detach_end == std::string_view::npos) return {};
  std::string_view detached = prefix.substr(0, detach_end);
  // Blank lines alone are not worth a marker; the empty result lets remove erase the entry
  // outright.
  if (detached.find('#') == std::string_view::npos) return {};
  return std::string(detached);
}

namespace {

using detail::detached_comments;

// Collects the candidate with the lowest position. It only points at the prefix, so the text must
// be copied before the entry owning it is changed.
struct FirstLine {
  const detail::Text* prefix = nullptr;
  detail::Position position = detail::kNoPosition;
  void offer(const detail::Text& text, detail::Position at) {
    if (at != detail::kNoPosition && (!prefix || at < position)) {
      prefix = &text;
      position = at;
    }
  }
};

// Comments kept from earlier removals inside a table travel with it.
void offer_kept(const Access::Entry& entry, std::uint8_t kind, FirstLine& first) {
  if (Access::removed(entry) == kind) first.offer(Access::line(entry).prefix, Access::line(entry).position);
}

void first_header(const Item& item, FirstLine& first);

void first_header_in(const Table& table, FirstLine& first) {
  for (const auto& entry : Access::entries(table)) {
    if (Access::removed(entry)) {
      offer_kept(entry, 2, first);
    } else {
      first_header(entry.value(), first);
    }
  }
}

void first_header(const Item& item, FirstLine& first) {
  if (const Table* table = item.as_table()) {
    if (table->is_inline()) return;
    const detail::HeaderLine& header = Access::header(*table);
    if (Access::form(*table) == Access::Form::Standard && header.set) {
      first.offer(header.prefix, Access::position(*table));
    }
    // Descends even when this table has a header, since `[a.b]` may be written before `[a]` and
    // the lowest position must win.
    first_header_in(*table, first);
  } else if (const ArrayOfTables* tables = item.as_array_of_tables()) {
    for (const Table& element : *tables) {
      const detail::HeaderLine& header = Access::header(element);
      if (header.set) first.offer(header.prefix, Access::position(element));
      first_header_in(element, first);
    }
  }
}

// Follows dotted children only: with `a.b.c = 1`, the written line belongs to the innermost entry,
// not to a or a.b.
void first_key_line(const Table& table, FirstLine& first) {
  for (const auto& entry : Access::entries(table)) {
    if (Access::removed(entry)) {
      offer_kept(entry, 1, first);
      continue;
    }
    const Table* child = entry.value().as_table();
    if (child && child->is_dotted()) {
      first_key_line(*child, first);
    } else if (on_key_line(entry.value()) && Access::line(entry).set) {
      first.offer(Access::line(entry).prefix, Access::line(entry).position);
    }
  }
}

}  // namespace

void Table::rebuild_index() const {
  // Capacity stays a power of two so that the mask can replace a modulo, and at least four times
  // the entry count: 9 entries give 64 slots.
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 4) capacity *= 2;
  index_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].removed_) continue;
    std::size_t slot = hash_key(entries_[i].name_) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    // Slots hold the entry number plus one, leaving 0 to mean an empty slot.
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
  indexed_ = entries_.size();
}

const Table::Entry* Table::find(std::string_view key) const {
  if (entries_.size() <= kLinearLimit) {
    for (const Entry& entry : entries_) {
      if (!entry.removed_ && entry.name_ == key) return &entry;
    }
    return nullptr;
  }
  // Entries appended since the last lookup are not indexed yet. They are added in place while at
  // least half the slots stay free; 64 slots serve 32 entries and the 33rd forces a rebuild. This
  // writes mutable members even in a const lookup.
  if (indexed_ != entries_.size()) {
    if (index_.empty() || entries_.size() * 2 > index_.size()) {
      rebuild_index();
    } else {
      const std::size_t mask = index_.size() - 1;
      for (std::size_t i = indexed_; i < entries_.size(); ++i) {
        if (entries_[i].removed_) continue;
        std::size_t slot = hash_key(entries_[i].name_) & mask;
        while (index_[slot] != 0) slot = (slot + 1) & mask;
        index_[slot] = static_cast<std::uint32_t>(i + 1);
      }
      indexed_ = entries_.size();
    }
  }
  const std::size_t mask = index_.size() - 1;
  // Linear probing: a colliding key sits in a later slot, so names are compared until an empty
  // slot ends the search. The free slots guarantee that it ends.
  for (std::size_t slot = hash_key(key) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[index_[slot] - 1];
    if (!entry.removed_ && entry.name_ == key) return &entry;
  }
  return nullptr;
}

Table::Entry* Table::find(std::string_view key) {
  return const_cast<Entry*>(static_cast<const Table*>(this)->find(key));
}

// Doesn't check for duplicates, so callers must have looked the key up first. The index is left
// alone; the next find catches up. The returned reference lasts until the vector grows or shifts.
Table::Entry& Table::append(std::string&& name, Item&& value) {
  // No head start: most tables of a configuration hold a single key, and
  // spare room costs more in memory touched than the moves of growing.
  entries_.emplace_back(Entry::Tag(), std::move(name), std::move(value));
  ++size_;
  return entries_.back();
}

Item* Table::get(std::string_view key) {
  Entry* entry = find(key);
  return entry ? &entry->value_ : nullptr;
}

const Item* Table::get(std::string_view key) const {
  const Entry* entry = find(key);
  return entry ? &entry->value_ : nullptr;
}

bool Table::is_table(std::string_view key) const {
  const Item* item = get(key);
  return item && item->is_table();
}

Table* Table::get_table(std::string_view key) {
  Item* item = get(key);
  return item ? item->as_table() : nullptr;
}

const Table* Table::get_table(std::string_view key) const {
  const Item* item = get(key);
  return item ? item->as_table() : nullptr;
}

std::vector<std::string> Table::keys() const {
  std::vector<std::string> out;
  out.reserve(size_);
  for (const Entry& entry : *this) out.push_back(entry.name_);
  return out;
}

Item& Table::set(std::string_view key, const Json& value) { return set(key, Item::from_json(value)); }

Item& Table::set(std::string_view key, Item value) {
  const bool inline_context = form_ == Form::Inline || within_inline_;
  // Inside braces everything must be inline, so the value is converted before it is stored;
  // elsewhere it is passed through the opposite conversion.
  if (inline_context) {
    detail::make_inline(value);
  } else {
    detail::leave_inline(value);
  }
  if (Entry* entry = find(key)) {
    Item& old = entry->value_;
    Table* old_table = old.as_table();
    Table* new_table = value.as_table();
    if (old_table && new_table) {
      // The new table takes the old one's place and form: its header line
      // (with the comments above it), its dotted spelling or its braces.
      if (old_table->form_ == Form::Inline) {
        detail::make_inline(value);
      } else {
        new_table->form_ = old_table->form_;
        new_table->implicit_ = old_table->implicit_;
        new_table->fresh_ = old_table->fresh_;
        new_table->header_ = std::move(old_table->header_);
        new_table->within_inline_ = old_table->within_inline_;
        if (new_table->form_ == Form::Dotted) {
          for (Entry& child : new_table->entries_) {
            if (Table* t = child.value_.as_table(); t && t->form_ == Form::Standard)
              t->within_inline_ = false;
          }
        }
      }
      // Keeps the replacement at the old table's place in document order, which first_header also
      // relies on.
      new_table->position_ = old_table->position_;
    }
    if (on_key_line(old) && on_key_line(value)) {
      Access::decor(value) =
          std::move(Access::decor(old));  // the blanks around the value and its comment stay
    } else if (!(old_table && new_table)) {
      entry->line_ = detail::KeyLine();
      Access::decor(value) = detail::Decor();
    }
    old = std::move(value);
    return old;
  }
  Entry& added = append(std::string(key), std::move(value));
  // Filling an empty `{}` gives it a blank before the closing brace, matching the one-space style
  // `{ k = v }`.
  if (form_ == Form::Inline && size_ == 1 && inline_trailing_.empty()) inline_trailing_ = " ";
  return added.value_;
}

bool Table::remove(std::string_view key) {
  Entry* entry = find(key);
  if (!entry) return false;
  std::string kept;
  detail::Position position = detail::kNoPosition;
  std::uint8_t kind = 1;
  const Item& value = entry->value_;
  if (form_ == Form::Inline || within_inline_) {
    // The blanks after `{` or `,` of a removed first entry go to the next one.
    auto it = entries_.begin() + (entry - entries_.data());
    auto next = it + 1;
    while (next != entries_.end() && next->removed_) ++next;
    bool first = true;
    for (auto before = entries_.begin(); before != it; ++before) first = first && before->removed_;
    // Removing a from `{a = 1, b = 2}` hands its empty prefix to b, giving `{b = 2}` without a
    // stray blank.
    if (first && next != entries_.end() && entry->line_.set && next->line_.set) {
      next->line_.prefix = entry->line_.prefix;
    }
  } else if (on_key_line(value)) {
    if (entry->line_.set) {
      kept = detached_comments(entry->line_.prefix);
      position = entry->line_.position;
    }
  } else {
    // A table's first written line: its header, the first header under it when
    // it has none of its own, or its first dotted key.
    FirstLine first;
    if (const Table* table = value.as_table(); table && table->form_ == Form::Dotted) {
      first_key_line(*table, first);
    } else {
      first_header(value, first);
      kind = 2;
    }
    if (first.prefix) {
      // Copied now because the prefix may live inside the value that is overwritten below.
      kept = detached_comments(*first.prefix);
      position = first.position;
    }
  }
  // Without a position the comments could not be placed again, so both are needed to keep a
  // marker.
  if (!kept.empty() && position != detail::kNoPosition) {
    entry->removed_ = kind;
    entry->value_ = Access::make_item();
    entry->line_ = detail::KeyLine();
    entry->line_.prefix = kept;
    entry->line_.position = position;
    entry->line_.set = true;
  } else {
    entries_.erase(entries_.begin() + (entry - entries_.data()));
  }
  --size_;
  // Erasing shifts later entry numbers. Both fields are reset, or an erase followed by an append
  // would restore the old count and find would trust stale slots.
  index_.clear();
  indexed_ = 0;
  return true;
}

// ---- ArrayOfTables

ArrayOfTables::ArrayOfTables() = default;
ArrayOfTables::ArrayOfTables(ArrayOfTables&&) noexcept = default;
ArrayOfTables& ArrayOfTables::operator=(ArrayOfTables&&) noexcept = default;
ArrayOfTables::~ArrayOfTables() = default;

// The reference is valid until the next push_back or erase, which may move the elements.
Table& ArrayOfTables::push_back() {
  tables_.emplace_back();
  return tables_.back();
}

void ArrayOfTables::erase(std::size_t index) {
  // An index past the end is ignored; otherwise later elements move down by one.
  if (index < tables_.size()) tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace zephra::toml
