#pragma once
// TOML's four date/time kinds. They have no JSON form: to_json refuses them.
#include <cstdint>
#include <string>

namespace zephra::toml {

struct Datetime {
  enum class Kind : std::uint8_t { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };

  Kind kind = Kind::LocalDate;
  int year = 0, month = 0, day = 0;      // meaningful when has_date()
  int hour = 0, minute = 0, second = 0;  // meaningful when has_time()
  std::uint32_t nanosecond = 0;          // fractional seconds (digits past the ninth are dropped)
  int offset_minutes = 0;                // OffsetDateTime only; east of UTC is positive

  bool has_date() const { return kind != Kind::LocalTime; }
  bool has_time() const { return kind != Kind::LocalDate; }

  // RFC 3339 form: "1979-05-27T07:32:00.5-07:00", "1979-05-27", "07:32:00";
  // a zero offset is written "Z". The file keeps its own spelling (Item::raw).
  std::string to_string() const;

  friend bool operator==(const Datetime&, const Datetime&) = default;
};

}  // namespace zephra::toml
