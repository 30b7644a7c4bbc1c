#include "core/json.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/errors.h"

namespace zephra {

namespace {

constexpr std::uint64_t kBigIntegerSubtype = 0x5A;  // 'Z'

using Serializer = nlohmann::detail::serializer<Json>;

// Whether `value` holds a big integer anywhere (only then do the writers below
// leave nlohmann's serializer).
bool holds_big_integer(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_structured())
    for (const auto& element : value)
      if (holds_big_integer(element)) return true;
  return false;
}

void append_dump(const Json& value, std::string& out, bool pretty, unsigned level) {
  Serializer serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                        Json::error_handler_t::strict);
  serializer.dump(value, pretty, false, pretty ? 2u : 0u, level * 2);
}

void append_key(const std::string& key, std::string& out) { append_dump(Json(key), out, false, 0); }

// The text form (two-space indentation) at `level`, as nlohmann writes it,
// with big integers as their digits.
void write_text(const Json& value, std::string& out, unsigned level) {
  if (value.is_binary()) {
    out += big_integer_digits(value);
    return;
  }
  if (!value.is_structured() || value.empty() || !holds_big_integer(value)) {
    append_dump(value, out, true, level);
    return;
  }
  const bool object = value.is_object();
  out += object ? "{\n" : "[\n";
  std::size_t index = 0;
  for (auto it = value.begin(); it != value.end(); ++it, ++index) {
    out.append((level + 1) * 2, ' ');
    if (object) {
      append_key(it.key(), out);
      out += ": ";
    }
    write_text(it.value(), out, level + 1);
    out += index + 1 < value.size() ? ",\n" : "\n";
  }
  out.append(level * 2, ' ');
  out += object ? "}" : "]";
}

void write_compact(const Json& value, std::string& out) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      append_key(it.key(), out);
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
  } else if (value.is_binary()) {
    out += big_integer_digits(value);
  } else {
    append_dump(value, out, false, 0);
  }
}

}  // namespace

std::string json_text(const Json& value) {
  std::string out;
  write_text(value, out, 0);
  out.push_back('\n');
  return out;
}

std::string json_compact(const Json& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

Json big_integer(std::string_view digits) {
  return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()), kBigIntegerSubtype);
}

bool is_big_integer(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kBigIntegerSubtype;
}

std::string big_integer_digits(const Json& value) {
  if (!is_big_integer(value)) return {};
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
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

// "-" and digits without a leading zero: a JSON integer as the grammar has it.
bool is_integer_literal(std::string_view literal) {
  if (literal.starts_with('-')) literal.remove_prefix(1);
  if (literal.empty() || (literal.size() > 1 && literal.front() == '0')) return false;
  return std::all_of(literal.begin(), literal.end(), [](char d) { return d >= '0' && d <= '9'; });
}

// An integer beyond 64 bits: where it stands in the text, and how many
// numbers come before it.
struct BigLiteral {
  std::size_t number_index;
  std::size_t start;
  std::size_t length;
};

// One pass over the text, without recursion, before any value is built:
// refuses nesting past MAX_JSON_DEPTH and finds the integers beyond 64 bits.
// Anything else malformed is left to the parser.
std::vector<BigLiteral> prescan(std::string_view text) {
  std::vector<BigLiteral> big;
  std::size_t numbers = 0;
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
      while (i < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == '.' || text[i] == 'e' ||
                                 text[i] == 'E' || (text[i] >= '0' && text[i] <= '9')))
        ++i;
      const std::string_view literal = text.substr(start, i - start);
      if (is_integer_literal(literal) && !fits_64_bits(literal)) big.push_back({numbers, start, i - start});
      ++numbers;
    } else {
      ++i;
    }
  }
  return big;
}

// Builds the value like nlohmann's own reader, but the numbers at the given
// places become big integers (the text it reads has a 0 standing there).
class KeepingBigIntegers : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  KeepingBigIntegers(Json& result, std::string_view original, const std::vector<BigLiteral>& big)
      : json_sax_dom_parser(result), original_(original), big_(big) {}

  bool number_integer(number_integer_t value) { return take_big() || json_sax_dom_parser::number_integer(value); }
  bool number_unsigned(number_unsigned_t value) {
    return take_big() || json_sax_dom_parser::number_unsigned(value);
  }
  bool number_float(number_float_t value, const string_t& literal) {
    return take_big() || json_sax_dom_parser::number_float(value, literal);
  }

 private:
  // True (and the big integer is in place) when this number is one of them.
  bool take_big() {
    const std::size_t index = numbers_++;
    if (next_ >= big_.size() || big_[next_].number_index != index) return false;
    const BigLiteral& at = big_[next_++];
    binary_t digits(big_integer(original_.substr(at.start, at.length)).get_binary());
    return json_sax_dom_parser::binary(digits);
  }

  std::string_view original_;
  const std::vector<BigLiteral>& big_;
  std::size_t numbers_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

Json parse_json(std::string_view text, BigIntegers big) {
  // The lexer would take a raw NUL as the end of input and accept what came
  // before it; JSON text can never hold one, so refuse it up front.
  if (text.find('\0') != std::string_view::npos) throw MalformedDataError("JSON text holds a NUL byte");
  const std::vector<BigLiteral> big_literals = prescan(text);
  try {
    if (big == BigIntegers::as_float || big_literals.empty()) return Json::parse(text.begin(), text.end());
    // The reader cannot hold these integers: a 0 stands in for each while it
    // reads, and the digits take its place in the value.
    std::string stand_in(text);
    for (auto it = big_literals.rbegin(); it != big_literals.rend(); ++it)
      stand_in.replace(it->start, it->length, "0");
    Json result;
    KeepingBigIntegers builder(result, text, big_literals);
    Json::sax_parse(stand_in, &builder);
    return result;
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
