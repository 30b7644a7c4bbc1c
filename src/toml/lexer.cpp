/*
 * Turns TOML text into key names and scalar values by moving one Cursor forward over the bytes. A
 * scanner starts on the first byte of its token and leaves the cursor just past it; bad input ends
 * in Cursor::fail, which throws, so there is no error result to check. scan_scalar chooses the
 * scanner from the first few bytes and, for strings and booleans, stores both the value and its
 * source spelling in the Item. The string scanners copy bytes above 0x7F as they are;
 * validate_utf8 is what checks that those are well formed.
 */
#include "toml/lexer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "toml/access.h"
#include "toml/errors.h"

namespace zephra::toml::detail {

void Cursor::fail(const char* at, const std::string& message) const {
  std::size_t line = 1;
  const char* line_start = begin;
  if (at > end) at = end;
  for (const char* q = begin; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  throw ParseError(line, static_cast<std::size_t>(at - line_start) + 1, message);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Letters outside ASCII are not bare, so a key that has them must be quoted.
bool is_bare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}
// Control characters other than tab: never allowed raw in strings or comments.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Expects a scalar value that the caller has already range-checked. For example, 0xE9 becomes 0xC0
// | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// After a backslash: one escape sequence, appended to `out`. In a multi-line
// string a backslash at the end of a line eats the line break and the blanks
// and line breaks after it.
void scan_escape(Cursor& c, std::string& out, bool multiline) {
  // Kept so that errors point at the backslash, however far the escape was read.
  const char* at = c.p;
  ++c.p;  // the backslash
  const char e = c.peek();
  switch (e) {
    case 'b':
      out.push_back('\b');
      ++c.p;
      return;
    case 't':
      out.push_back('\t');
      ++c.p;
      return;
    case 'n':
      out.push_back('\n');
      ++c.p;
      return;
    case 'f':
      out.push_back('\f');
      ++c.p;
      return;
    case 'r':
      out.push_back('\r');
      ++c.p;
      return;
    case '"':
      out.push_back('"');
      ++c.p;
      return;
    case '\\':
      out.push_back('\\');
      ++c.p;
      return;
    case 'u':
    case 'U': {
      const int digits = e == 'u' ? 4 : 8;
      ++c.p;
      std::uint32_t cp = 0;
      for (int i = 0; i < digits; ++i) {
        const char h = c.peek();
        if (!is_hex(h)) c.fail(at, "incomplete unicode escape");
        // `| 0x20` lowers a letter's case, so `A` and `a` both give 10. Eight digits fill the 32
        // bits exactly, so nothing overflows.
        cp = cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        ++c.p;
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) c.fail(at, "escape is not a unicode scalar value");
      append_utf8(out, cp);
      return;
    }
    default:
      break;
  }
  if (multiline) {
    // Looks ahead with `q` first: a backslash followed by blanks is valid only if a line break
    // comes after them. Otherwise the cursor stays put and the escape fails below.
    const char* q = c.p;
    while (q < c.end && (*q == ' ' || *q == '\t')) ++q;
    if (q < c.end && (*q == '\n' || (*q == '\r' && q + 1 < c.end && q[1] == '\n'))) {
      while (q < c.end) {
        if (*q == ' ' || *q == '\t' || *q == '\n') {
          ++q;
        } else if (*q == '\r' && q + 1 < c.end && q[1] == '\n') {
          q += 2;
        } else {
          break;
        }
      }
      c.p = q;
      return;
    }
  }
  c.fail(at, "invalid escape sequence");
}

void scan_basic(Cursor& c, std::string& out) {
  const char* open = c.p;
  ++c.p;
  for (;;) {
    const char* run = c.p;
    while (c.p < c.end) {
      const auto ch = static_cast<unsigned char>(*c.p);
      if (ch == '"' || ch == '\\' || is_control(ch)) break;
      ++c.p;
    }
    out.append(run, c.p);
    // Must come before the read of `*c.p` below. The error points at the opening quote, as the end
    // of the text says little about where the string began.
    if (c.at_end()) c.fail(open, "unterminated string");
    const char ch = *c.p;
    if (ch == '"') {
      ++c.p;
      return;
    }
    if (ch == '\\') {
      scan_escape(c, out, false);
      continue;
    }
    c.fail(ch == '\n' || ch == '\r' ? "line break in a single-line string" : "control character in a string");
  }
}

// There are no escapes, so the content is a single run and a backslash stays as it is.
void scan_literal(Cursor& c, std::string& out) {
  const char* open = c.p;
  ++c.p;
  const char* run = c.p;
  while (c.p < c.end) {
    const auto ch = static_cast<unsigned char>(*c.p);
    if (ch == '\'' || is_control(ch)) break;
    ++c.p;
  }
  out.append(run, c.p);
  if (c.at_end()) c.fail(open, "unterminated string");
  if (*c.p != '\'') {
    c.fail(*c.p == '\n' || *c.p == '\r' ? "line break in a single-line string"
                                        : "control character in a string");
  }
  ++c.p;
}

// `"""` or `'''`: a line break right after the opening is dropped; up to two
// quotes may stand right before the closing three.
void scan_multiline(Cursor& c, std::string& out, char quote) {
  const char* open = c.p;
  c.p += 3;
  if (c.peek() == '\n') {
    ++c.p;
  } else if (c.peek() == '\r' && c.peek(1) == '\n') {
    c.p += 2;
  }
  for (;;) {
    const char* run = c.p;
    while (c.p < c.end) {
      const auto ch = static_cast<unsigned char>(*c.p);
      if (ch == static_cast<unsigned char>(quote) || (quote == '"' && ch == '\\')) break;
      if (is_control(ch) && ch != '\n') {
        // CR LF stays in the value as two bytes; a CR without LF ends the run and is refused
        // below.
        if (ch == '\r' && c.p + 1 < c.end && c.p[1] == '\n') {
          c.p += 2;
          continue;
        }
        break;
      }
      ++c.p;
    }
    out.append(run, c.p);
    if (c.at_end()) c.fail(open, "unterminated multi-line string");
    const char ch = *c.p;
    if (ch == quote) {
      // Counts the whole run of quotes: 5 means two of content and the closing three, and 6 is
      // refused. A run of one or two is plain content.
      std::size_t n = 0;
      while (c.p + n < c.end && c.p[n] == quote) ++n;
      if (n >= 3) {
        if (n > 5) c.fail("too many quotes at the end of a multi-line string");
        out.append(n - 3, quote);
        c.p += n;
        return;
      }
      out.append(n, quote);
      c.p += n;
      continue;
    }
    if (ch == '\\') {
      scan_escape(c, out, true);
      continue;
    }
    c.fail("control character in a multi-line string");
  }
}

void scan_string(Cursor& c, std::string& out) {
  const char q = c.peek();
  // All three quotes must match, since two alone are an empty single-line string.
  if (c.peek(1) == q && c.peek(2) == q) {
    scan_multiline(c, out, q);
  } else if (q == '"') {
    scan_basic(c, out);
  } else {
    scan_literal(c, out);
  }
}

}  // namespace

void validate_utf8(const Cursor& cursor) {
  const auto* s = reinterpret_cast<const unsigned char*>(cursor.p);
  const auto* e = reinterpret_cast<const unsigned char*>(cursor.end);
  while (s < e) {
    // ASCII runs are the common case: check eight bytes at a time.
    while (e - s >= 8) {
      // Copied rather than read through a cast pointer, because `s` may not be aligned. The mask
      // tests the high bit of each byte, which ASCII leaves clear.
      std::uint64_t block;
      __builtin_memcpy(&block, s, 8);
      if (block & 0x8080808080808080ULL) break;
      s += 8;
    }
    if (s >= e) break;
    const unsigned char b = *s;
    if (b < 0x80) {
      ++s;
      continue;
    }
    int length = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // they fall to the error branch.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07;
    } else {
      cursor.fail(reinterpret_cast<const char*>(s), "invalid UTF-8");
    }
    // Has to precede the loop, which reads `length` bytes.
    if (e - s < length) cursor.fail(reinterpret_cast<const char*>(s), "truncated UTF-8 sequence");
    for (int i = 1; i < length; ++i) {
      if ((s[i] & 0xC0) != 0x80) cursor.fail(reinterpret_cast<const char*>(s), "invalid UTF-8");
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Catches overlong forms the lead byte does not reveal: E0 80 AF decodes to 0x2F, below 0x800.
    // Two-byte forms need no such check, as their leads start at 0xC2.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      cursor.fail(reinterpret_cast<const char*>(s), "invalid UTF-8");
    }
    s += length;
  }
}

void skip_blanks(Cursor& c) {
  while (c.p < c.end && (*c.p == ' ' || *c.p == '\t')) ++c.p;
}

void skip_comment(Cursor& c) {
  ++c.p;  // '#'
  while (c.p < c.end) {
    const auto ch = static_cast<unsigned char>(*c.p);
    if (ch == '\n') return;
    if (is_control(ch)) {
      if (ch == '\r' && c.peek(1) == '\n') return;
      c.fail("control character in a comment");
    }
    ++c.p;
  }
}

Eol take_eol(Cursor& c) {
  if (c.peek() == '\n') {
    ++c.p;
    return Eol::Lf;
  }
  if (c.peek() == '\r' && c.peek(1) == '\n') {
    c.p += 2;
    return Eol::CrLf;
  }
  return Eol::None;
}

void skip_array_space(Cursor& c) {
  for (;;) {
    skip_blanks(c);
    const char ch = c.peek();
    if (ch == '#') {
      // Stops at the line end, which the next pass consumes; at the end of the text that pass
      // returns.
      skip_comment(c);
    } else if (take_eol(c) == Eol::None) {
      return;
    }
  }
}

// The quoted forms append to `name` while the bare form replaces it, so `name` must be empty on
// entry. The returned spelling includes the quotes and points into the source text, which must
// outlive it.
std::string_view scan_key_part(Cursor& c, std::string& name) {
  const char* start = c.p;
  const char ch = c.peek();
  if (ch == '"' || ch == '\'') {
    if (c.peek(1) == ch && c.peek(2) == ch) c.fail("a key cannot be a multi-line string");
    if (ch == '"') {
      scan_basic(c, name);
    } else {
      scan_literal(c, name);
    }
  } else {
    while (c.p < c.end && is_bare(*c.p)) ++c.p;
    if (c.p == start) c.fail("expected a key");
    name.assign(start, c.p);
  }
  return {start, static_cast<std::size_t>(c.p - start)};
}

void scan_scalar(Cursor& c, Item& item) {
  const char ch = c.peek();
  if (ch == '"' || ch == '\'') {
    std::string value;
    const char* start = c.p;
    scan_string(c, value);
    Access::payload(item) = std::move(value);
    Access::raw(item).assign(start, c.p);
    return;
  }
  if (ch == 't' || ch == 'f') {
    const std::string_view word = ch == 't' ? "true" : "false";
    // The length is cut to what is left, so the view stays inside the text. Only the word is
    // compared: the `x` of `truex` is left at the cursor.
    if (std::string_view(c.p, std::min<std::size_t>(word.size(), static_cast<std::size_t>(c.end - c.p))) !=
        word) {
      c.fail("invalid value");
    }
    c.p += word.size();
    Access::payload(item) = ch == 't';
    Access::raw(item) = word;
    return;
  }
  if (is_digit(ch)) {
    // Tested before numbers, which also start with digits: four digits and `-` begin a date, two
    // digits and `:` a time.
    const bool date = is_digit(c.peek(1)) && is_digit(c.peek(2)) && is_digit(c.peek(3)) && c.peek(4) == '-';
    const bool time = is_digit(c.peek(1)) && c.peek(2) == ':';
    if (date || time) {
      scan_datetime(c, item);
      return;
    }
  }
  // `i` and `n` send unsigned `inf` and `nan` to the number scanner.
  if (is_digit(ch) || ch == '+' || ch == '-' || ch == 'i' || ch == 'n') {
    scan_number(c, item);
    return;
  }
  c.fail("expected a value");
}

}  // namespace zephra::toml::detail
