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
  refuse,    // a file we may write back: the value would change
  as_float,  // an answer we only read: the nearest floating-point number
};

// Parses one JSON value from UTF-8 text. Any refusal is a MalformedDataError:
// malformed text, a raw NUL byte, a number out of range, nesting deeper than
// MAX_JSON_DEPTH, or (unless `big` says otherwise) an integer beyond 64 bits
// (the reader would turn it into a nearby floating-point number, and a rewrite
// would then change the value).
Json parse_json(std::string_view text, BigIntegers big = BigIntegers::refuse);

// "Set": present and not null, false, 0, "", [] or {}.
bool is_set(const Json& value);
// Member `key` of `object` when `object` is an object holding it, else null.
const Json& member_or_null(const Json& object, std::string_view key);

}  // namespace zephra
