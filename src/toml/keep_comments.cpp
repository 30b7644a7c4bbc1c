#include "toml/keep_comments.h"

#include <string>

#include "toml/access.h"

namespace zephra::toml {

bool remove_keeping_comments(Table& table, std::string_view key) {
  using detail::Access;
  Table::Entry* entry = Access::find(table, key);
  if (entry == nullptr) return false;
  const Item& value = entry->value();
  const Table* as_table = value.as_table();
  const bool key_line = as_table ? as_table->is_inline() : !value.is_array_of_tables();
  detail::KeyLine& line = Access::line(*entry);
  if (!key_line || !line.set || table.is_inline() || Access::within_inline(table)) return table.remove(key);
  // The comment lines above the key, without the key's own indentation.
  const std::string prefix(line.prefix.view());
  const std::string comments = prefix.substr(0, prefix.rfind('\n') == std::string::npos ? 0 : prefix.rfind('\n') + 1);
  if (comments.find('#') == std::string::npos) return table.remove(key);
  // A blank line below them makes Table::remove keep them all; it is then
  // taken out of what was kept.
  line.prefix = comments + "\n";
  const detail::Position position = line.position;
  table.remove(key);
  for (Table::Entry& kept : Access::entries(table)) {
    if (Access::removed(kept) && Access::line(kept).position == position) {
      Access::line(kept).prefix = comments;
      break;
    }
  }
  return true;
}

}  // namespace zephra::toml
