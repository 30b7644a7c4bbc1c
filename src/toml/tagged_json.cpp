/*
 * Turns a parsed TOML value into JSON by visiting whichever alternative it holds. Arrays and
 * tables call tagged_json again for each member, so nesting is followed to any depth, while
 * scalars end in `tag`, which stores the value as text beside its type name.
 */
#include "toml/tagged_json.h"

#include "toml/format.h"

namespace zephra::toml {

namespace {

Json tag(const char* type, std::string value) {
  Json out = Json::object();
  out["type"] = type;
  out["value"] = std::move(value);
  return out;
}

const char* datetime_type(Datetime::Kind kind) {
  switch (kind) {
    case Datetime::Kind::OffsetDateTime:
      return "datetime";
    case Datetime::Kind::LocalDateTime:
      return "datetime-local";
    case Datetime::Kind::LocalDate:
      return "date-local";
    case Datetime::Kind::LocalTime:
      return "time-local";
  }
  // Reached only by a value outside the four kinds above; the switch has no default.
  return "datetime";
}

}  // namespace

Json tagged_json(const Plain& value) {
  struct Visitor {
    Json operator()(const std::string& v) const { return tag("string", v); }
    Json operator()(std::int64_t v) const { return tag("integer", std::to_string(v)); }
    Json operator()(double v) const {
      std::string text = detail::format_float(v);
      // The sign of a NaN is dropped, so "-nan" becomes "nan"; other texts pass unchanged.
      if (text == "nan" || text == "-nan") text = "nan";
      return tag("float", text);
    }
    Json operator()(bool v) const { return tag("bool", v ? "true" : "false"); }
    Json operator()(const Datetime& v) const { return tag(datetime_type(v.kind), v.to_string()); }
    Json operator()(const Plain::Array& v) const {
      Json out = Json::array();
      for (const Plain& element : v) out.push_back(tagged_json(element));
      return out;
    }
    Json operator()(const Plain::Table& v) const {
      Json out = Json::object();
      for (const auto& [key, member] : v) out[key] = tagged_json(member);
      return out;
    }
  };
  return std::visit(Visitor{}, value.value);
}

}  // namespace zephra::toml
