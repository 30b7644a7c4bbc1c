#pragma once
// Removing a key that the program wrote without losing the comment lines the
// user wrote right above it.
#include <string_view>

#include "toml/table.h"

namespace zephra::toml {

// Like Table::remove, except that every comment line right above a key line
// stays where it was (Table::remove keeps only the comments that a blank line
// separates from the key: those describe what follows). For keys this
// program writes, which it never writes comments for: any comment there is
// the user's. Tables and keys inside inline tables are removed as
// Table::remove does. False when `key` is absent.
bool remove_keeping_comments(Table& table, std::string_view key);

}  // namespace zephra::toml
