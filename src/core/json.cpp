#include "core/json.h"

#include "core/errors.h"

namespace zephra {

std::string json_text(const Json& value) {
  std::string out = value.dump(2, ' ', false, Json::error_handler_t::strict);
  out.push_back('\n');
  return out;
}

namespace {

void write_compact(const Json& value, std::string& out) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
      out += ": ";
      write_compact(it.value(), out);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      write_compact(element, out);
    }
    out.push_back(']');
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
}

}  // namespace

std::string json_compact(const Json& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

namespace {

// True when the digits of an integer literal (sign included) fit in 64 bits,
// signed for a negative number, unsigned otherwise.
bool fits_64_bits(std::string_view literal) {
  const bool negative = literal.starts_with('-');
  std::string_view digits = negative ? literal.substr(1) : literal;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);  // the parser refuses these anyway
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

// One pass over the text, without recursion, before any value is built:
// refuses nesting past MAX_JSON_DEPTH and, when asked, integers beyond 64
// bits. Anything else malformed is left to the parser.
void prescan(std::string_view text, BigIntegers big) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      // To the closing quotation mark, stepping over escaped characters.
      for (i = text.find_first_of("\"\\", i + 1); i < text.size() && text[i] == '\\';)
        i = text.find_first_of("\"\\", i + 2);
      i = i < text.size() ? i + 1 : text.size();
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) throw MalformedDataError("JSON nested too deeply");
      ++i;
    } else if (c == ']' || c == '}') {
      --depth;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t start = i;
      bool integer = true;
      for (; i < text.size(); ++i) {
        const char d = text[i];
        if (d == '.' || d == 'e' || d == 'E' || d == '+') {
          integer = false;
        } else if (!(d == '-' || (d >= '0' && d <= '9'))) {
          break;
        }
      }
      if (big == BigIntegers::refuse && integer && !fits_64_bits(text.substr(start, i - start)))
        throw MalformedDataError("JSON integer beyond 64 bits");
    } else {
      ++i;
    }
  }
}

}  // namespace

Json parse_json(std::string_view text, BigIntegers big) {
  // The lexer would take a raw NUL as the end of input and accept what came
  // before it; JSON text can never hold one, so refuse it up front.
  if (text.find('\0') != std::string_view::npos) throw MalformedDataError("JSON text holds a NUL byte");
  prescan(text, big);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // parse_error, and out_of_range for numbers too large for a double.
    throw MalformedDataError(e.what());
  }
}

bool is_set(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return !value.empty();
  }
  return false;
}

const Json& member_or_null(const Json& object, std::string_view key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

}  // namespace zephra
