#pragma once
// The character level of the TOML parser: blanks, comments, line ends, keys
// and scalar values (strings, numbers, booleans, dates and times).
#include <cstddef>
#include <string>
#include <string_view>

#include "toml/item.h"
#include "toml/layout.h"

namespace zephra::toml::detail {

struct Cursor {
  explicit Cursor(std::string_view text)
      : begin(text.data()), p(text.data()), end(text.data() + text.size()) {}

  bool at_end() const { return p >= end; }
  // The byte `ahead` places on, or NUL past the end (a real NUL byte is never
  // valid where this is asked, so the two never need telling apart).
  char peek(std::size_t ahead = 0) const {
    return static_cast<std::size_t>(end - p) > ahead ? p[ahead] : '\0';
  }
  [[noreturn]] void fail(const char* at, const std::string& message) const;
  [[noreturn]] void fail(const std::string& message) const { fail(p, message); }

  const char* begin;
  const char* p;
  const char* end;
};

// Refuses text that is not UTF-8 (overlong forms, surrogates, beyond U+10FFFF).
void validate_utf8(const Cursor& cursor);
// Spaces and tabs.
void skip_blanks(Cursor& cursor);
// A `#` comment up to, not including, its line end.
void skip_comment(Cursor& cursor);
// Consumes LF or CR LF; Eol::None (nothing consumed) when neither is next.
Eol take_eol(Cursor& cursor);
// Blanks, line ends and comments, as allowed between array elements.
void skip_array_space(Cursor& cursor);
// One key part (bare, "basic" or 'literal'); sets `name` to its meaning and
// returns its spelling.
std::string_view scan_key_part(Cursor& cursor, std::string& name);
// A date, a time or both (numbers.cpp).
void scan_datetime(Cursor& cursor, Item& item);
// An integer or float, inf and nan included (numbers.cpp).
void scan_number(Cursor& cursor, Item& item);
// A string, number, boolean, date or time at the cursor, into `item`.
void scan_scalar(Cursor& cursor, Item& item);

}  // namespace zephra::toml::detail
