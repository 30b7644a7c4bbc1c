/*
 * Spells new keys and values as TOML text. A key that cannot stand bare goes through the same
 * quoting as a string value, and a float keeps a mark that tells it from an integer.
 */
#include "toml/format.h"

#include <charconv>
#include <cmath>

namespace zephra::toml::detail {

bool is_bare_key(std::string_view name) {
  // TOML has no bare empty key; false makes format_key write it as "".
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string format_key(std::string_view name) {
  if (is_bare_key(name)) return std::string(name);
  return format_string(name);
}

std::string format_string(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char ch : value) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters; they reach the default branch and are copied.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char kHex[] = "0123456789ABCDEF";
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string format_integer(std::int64_t value) { return std::to_string(value); }

std::string format_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back the same, which fit
  // well within 64 bytes. 1.0 comes out as "1" and needs the ".0" below.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, end);
  // to_chars writes "1e+20"; TOML wants digits before a possible exponent and
  // a dot or exponent to stay a float.
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

}  // namespace zephra::toml::detail
