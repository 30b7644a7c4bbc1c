#pragma once
// Refusals of the TOML parser. A ParseError is malformed data: callers that
// only care whether a text is TOML catch MalformedDataError.
#include <cstddef>
#include <string>

#include "core/errors.h"

namespace zephra::toml {

class ParseError : public MalformedDataError {
 public:
  // `line` and `column` are 1-based; the column counts bytes.
  ParseError(std::size_t line, std::size_t column, const std::string& message);

  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  // The message without the position.
  const std::string& reason() const { return reason_; }

 private:
  std::size_t line_;
  std::size_t column_;
  std::string reason_;
};

}  // namespace zephra::toml
