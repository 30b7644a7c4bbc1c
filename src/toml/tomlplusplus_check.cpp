// toml++ 3.3 as an independent second opinion, made safe for any input:
//  - its assertions (on in debug, fuzz and sanitizer builds) would abort on
//    some invalid inputs inside its key parser, and with NDEBUG the same checks
//    become optimiser assumptions: both are turned into refusals here;
//  - its "unreachable" points are reachable: its Unicode whitespace and
//    bare-key tables fall through to __builtin_unreachable() for characters
//    such as U+00A7, on valid input. Non-ASCII text is valid TOML 1.0 only in
//    strings, quoted keys and comments, exactly where '@' is valid too (and
//    '@' is neither a bare-key character nor an escape), so toml++ reads a
//    copy in which '@' is written "@@" and each (already validated) non-ASCII
//    character "@" and six hex digits: one-to-one, so distinct keys stay
//    distinct, the same verdict, and those tables are never used.
#undef NDEBUG

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zephra::toml::detail {
struct TomlplusplusAssertion : std::logic_error {
  using std::logic_error::logic_error;
};
[[noreturn]] void tomlplusplus_assertion_failed(const char* expression);
}  // namespace zephra::toml::detail

#define TOML_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::zephra::toml::detail::tomlplusplus_assertion_failed(#expr))
#define TOML_EXCEPTIONS 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/impl/preprocessor.h>
#undef TOML_UNREACHABLE
#define TOML_UNREACHABLE ::zephra::toml::detail::tomlplusplus_assertion_failed("unreachable")
#include <toml++/toml.h>

#include "core/errors.h"
#include "toml/lexer.h"
#include "toml/tomlplusplus_check.h"

namespace zephra::toml {

namespace detail {
void tomlplusplus_assertion_failed(const char* expression) {
  throw TomlplusplusAssertion(std::string("toml++ internal check failed: ") + expression);
}
}  // namespace detail

namespace {

// `text` (valid UTF-8, without its byte-order mark) in ASCII: '@' as "@@",
// every other non-ASCII character as '@' and its code point in six hex digits.
std::string ascii_stand_in(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '@') out.push_back('@');
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    std::uint32_t cp = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back('@');
    for (int shift = 20; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace

void check_with_tomlplusplus(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  try {
    detail::validate_utf8(detail::Cursor(text));
  } catch (const MalformedDataError& e) {
    throw MalformedDataError(std::string("toml++ refused the text: ") + e.what());
  }
  try {
    (void)::toml::parse(ascii_stand_in(text));
  } catch (const ::toml::parse_error& e) {
    throw MalformedDataError(std::string("toml++ refused the text: ") + std::string(e.description()));
  } catch (const detail::TomlplusplusAssertion& e) {
    throw MalformedDataError(std::string("toml++ refused the text: ") + e.what());
  }
}

}  // namespace zephra::toml
