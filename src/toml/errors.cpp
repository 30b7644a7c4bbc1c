/*
 * Hands the base class the message with its position in front, while reason() keeps the message
 * alone.
 */
#include "toml/errors.h"

namespace zephra::toml {

namespace {

std::string located(std::size_t line, std::size_t column, const std::string& message) {
  std::string out = "TOML parse error at line ";
  out.append(std::to_string(line)).append(", column ").append(std::to_string(column)).append(": ");
  out.append(message);
  return out;
}

}  // namespace

// The base is built before the members, so located() takes the parameters and not line_ or
// column_.
ParseError::ParseError(std::size_t line, std::size_t column, const std::string& message)
    : MalformedDataError(located(line, column, message)), line_(line), column_(column), reason_(message) {}

}  // namespace zephra::toml
