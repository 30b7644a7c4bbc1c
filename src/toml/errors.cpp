#include "toml/errors.h"

namespace zephra::toml {

ParseError::ParseError(std::size_t line, std::size_t column, const std::string& message)
    : MalformedDataError("TOML parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                         ": " + message),
      line_(line),
      column_(column),
      reason_(message) {}

}  // namespace zephra::toml
