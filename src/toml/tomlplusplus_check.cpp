// toml++ is built here with its assertions turning into exceptions: with
// assertions on (debug, fuzz and sanitizer builds) some invalid inputs trip
// an assertion inside its key parser, and with NDEBUG the same checks become
// optimiser assumptions. Either way a bad input must be a refusal, never an
// abort or undefined behaviour.
#undef NDEBUG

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
#include <toml++/toml.h>

#include "core/errors.h"
#include "toml/tomlplusplus_check.h"

namespace zephra::toml {

namespace detail {
void tomlplusplus_assertion_failed(const char* expression) {
  throw TomlplusplusAssertion(std::string("toml++ internal check failed: ") + expression);
}
}  // namespace detail

void check_with_tomlplusplus(std::string_view text) {
  try {
    (void)::toml::parse(text);
  } catch (const ::toml::parse_error& e) {
    throw MalformedDataError(std::string("toml++ refused the text: ") + std::string(e.description()));
  } catch (const detail::TomlplusplusAssertion& e) {
    throw MalformedDataError(std::string("toml++ refused the text: ") + e.what());
  }
}

}  // namespace zephra::toml
