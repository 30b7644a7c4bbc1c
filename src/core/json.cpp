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

Json parse_json(std::string_view text) {
  // The lexer would take a raw NUL as the end of input and accept what came
  // before it; JSON text can never hold one, so refuse it up front.
  if (text.find('\0') != std::string_view::npos) throw MalformedDataError("JSON text holds a NUL byte");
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
