#pragma once
// JSON values keep their member order, so members we do not know survive.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zephra {

using Json = nlohmann::ordered_json;

// The JSON text form of every file we write: two-space indentation, ": "
// between name and value, non-ASCII as is, exactly one final LF.
std::string json_text(const Json& value);

// The compact record form: no line breaks, ", " between members and elements,
// ": " between name and value, non-ASCII as is, no final LF.
std::string json_compact(const Json& value);

// Arrays and objects nested deeper than this are refused: every later walk of
// a value (copy, comparison, writing) is recursive, and no configuration or
// gateway answer comes anywhere near it.
inline constexpr int MAX_JSON_DEPTH = 256;

// What parse_json does with an integer literal beyond 64 bits.
enum class BigIntegers {
  keep,      // a file we may write back: the literal's digits, exactly
  as_float,  // an answer we only read: the nearest floating-point number
};

// Parses one JSON value from UTF-8 text. Any refusal is a MalformedDataError:
// malformed text, a raw NUL byte, a number out of range, or nesting deeper
// than MAX_JSON_DEPTH. An integer beyond 64 bits (valid JSON, but more than
// the reader's integers hold) is kept as its digits by default (see
// big_integer below), so a file rewritten around it keeps it exactly.
Json parse_json(std::string_view text, BigIntegers big = BigIntegers::keep);

// An integer beyond 64 bits held by its digits ("-" and digits, no leading
// zero). It is a binary value of its own subtype, which no JSON text can
// produce, so it is never taken for a string or a rounded number; json_text
// and json_compact write the digits back as a JSON number. Other writers
// (nlohmann's dump) do not know it: everything written to a file or shown
// goes through json_text or json_compact.
Json big_integer(std::string_view digits);
bool is_big_integer(const Json& value);
// The digits of a big_integer; empty for any other value.
std::string big_integer_digits(const Json& value);

// "Set": present and not null, false, 0, "", [] or {}.
bool is_set(const Json& value);
// Member `key` of `object` when `object` is an object holding it, else null.
const Json& member_or_null(const Json& object, std::string_view key);

}  // namespace zephra
