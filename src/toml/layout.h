#pragma once
// How an item was written: the text around keys, values and headers that the
// document keeps so that what is not edited renders back byte for byte.
// Internal to the library; callers never need these types.
#include <cstdint>
#include <string>
#include <vector>

namespace zephra::toml::detail {

// Position in document order. Parsed lines and headers are numbered in the
// order they appear; new items have none and render after their predecessor.
using Position = std::int64_t;
inline constexpr Position kNoPosition = -1;

enum class Eol : std::uint8_t { None, Lf, CrLf };

// One part of a (possibly dotted) key: `raw` is its spelling ("a", "'b c'");
// empty means "write `name` bare or quoted as needed". `prefix`/`suffix` are
// the blanks around it.
struct KeyPart {
  std::string name;
  std::string raw;
  std::string prefix;
  std::string suffix;
};

// The text around a value: blanks after `=` or `[`/`,` (prefix) and before
// the line end, `,` or `]` (suffix, which holds a same-line comment).
struct Decor {
  std::string prefix;
  std::string suffix;
  bool set = false;  // false: a new value, laid out like its neighbours
};

// The layout of a `key = value` line (or of a `key = value` entry of an inline
// table). The key's own spelling is `key`; its name is the entry's name.
struct KeyLine {
  std::string prefix;           // comment and blank lines above, then the indentation
  std::vector<KeyPart> dotted;  // parts before the key when written `a.b.key`, relative to the section
  KeyPart key;                  // name unused: the entry holds it
  Eol eol = Eol::None;
  Position position = kNoPosition;
  bool set = false;  // false: a new line, laid out like its neighbours
};

// The layout of a `[table]` or `[[array.of.tables]]` header line.
struct HeaderLine {
  std::string prefix;          // comment and blank lines above, then the indentation
  std::vector<KeyPart> parts;  // the path as written
  std::string suffix;          // blanks and comment after `]`
  Eol eol = Eol::None;
  bool set = false;
};

}  // namespace zephra::toml::detail
