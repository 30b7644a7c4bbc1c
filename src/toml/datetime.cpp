/*
 * Writes a date/time as RFC 3339 text by appending the date, time and offset parts that its kind
 * calls for.
 */
#include "toml/datetime.h"

#include <cstdio>
#include <cstdlib>

namespace zephra::toml {

std::string Datetime::to_string() const {
  char buf[64];
  std::string out;
  if (has_date()) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    out += buf;
  }
  if (has_time()) {
    if (has_date()) out.push_back('T');
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    out += buf;
    // Nine padded digits first, then the trailing zeros go: 500000000 gives .500000000 and then
    // .5. A nonzero value has a digit that stops the loop before the dot.
    if (nanosecond != 0) {
      std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(nanosecond));
      std::string fraction(buf);
      while (fraction.back() == '0') fraction.pop_back();
      out += fraction;
    }
  }
  if (kind == Kind::OffsetDateTime) {
    if (offset_minutes == 0) {
      out.push_back('Z');
    } else {
      // The sign is written apart from the hours: for -30 the hours are 0 and would lose it, where
      // this gives -00:30.
      const int magnitude = std::abs(offset_minutes);
      std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                    magnitude % 60);
      out += buf;
    }
  }
  return out;
}

}  // namespace zephra::toml
