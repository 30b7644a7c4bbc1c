#pragma once
// The spelling of new keys and values.
#include <cstdint>
#include <string>
#include <string_view>

namespace zephra::toml::detail {

// A key as written: bare when it only holds A-Z a-z 0-9 _ -, else a basic string.
std::string format_key(std::string_view name);
// A basic string `"..."` with TOML escapes; other UTF-8 text is kept as is.
std::string format_string(std::string_view value);
std::string format_integer(std::int64_t value);
// The shortest spelling that reads back the same, always with a `.` or an
// exponent so that it stays a float; inf, -inf, nan.
std::string format_float(double value);
bool is_bare_key(std::string_view name);

}  // namespace zephra::toml::detail
