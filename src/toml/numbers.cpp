// The numeric values of the grammar: integers (decimal, hexadecimal, octal,
// binary), floats (inf and nan included), dates and times.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "toml/access.h"
#include "toml/lexer.h"

namespace zephra::toml::detail {

namespace {

// A plain range test, so the answer does not depend on the locale and a negative char is simply
// not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits with single underscores between them, appended to `digits`.
template <typename Pred>
void scan_digit_run(Cursor& c, Pred is_ok, std::string& digits) {
  // A run has to open with a digit, which refuses an underscore straight after `0x`, a decimal
  // point or an exponent mark.
  if (!is_ok(c.peek())) c.fail("expected a digit");
  for (;;) {
    const char ch = c.peek();
    if (is_ok(ch)) {
      digits.push_back(ch);
      ++c.p;
    } else if (ch == '_') {
      // A digit has already been read before this underscore, so one look ahead settles it: `1__0`
      // and `1_` both fail here.
      if (!is_ok(c.peek(1))) c.fail("an underscore must stand between digits");
      ++c.p;
    } else {
      return;
    }
  }
}

// Both characters are tested before the cursor moves, so a failure points at the start of the
// field. Ranges are left to the caller.
int two_digits(Cursor& c, const char* what) {
  if (!is_digit(c.peek()) || !is_digit(c.peek(1))) c.fail(std::string("expected two digits for the ") + what);
  const int value = (c.p[0] - '0') * 10 + (c.p[1] - '0');
  c.p += 2;
  return value;
}

void expect(Cursor& c, char ch, const char* what) {
  if (c.peek() != ch) c.fail(std::string("expected ") + what);
  ++c.p;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Fills only the time fields. The caller sets the kind and reads an offset if one may follow.
void scan_time(Cursor& c, Datetime& dt) {
  const char* at = c.p;
  dt.hour = two_digits(c, "hour");
  expect(c, ':', "':' in a time");
  dt.minute = two_digits(c, "minute");
  expect(c, ':', "':' and seconds in a time");
  dt.second = two_digits(c, "second");
  // Second 60 is let through as a leap second, at any hour and minute. The cursor is past the time
  // by now, hence the saved start for the error.
  if (dt.hour > 23 || dt.minute > 59 || dt.second > 60) c.fail(at, "time out of range");
  if (c.peek() == '.') {
    ++c.p;
    if (!is_digit(c.peek())) c.fail("expected digits after the decimal point of the seconds");
    std::uint32_t nanos = 0;
    int count = 0;
    while (is_digit(c.peek())) {
      // Digits after the ninth are consumed but dropped, so the fraction is cut, not rounded, and
      // nanos stays below 10^9, well within 32 bits.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(*c.p - '0');
      ++count;
      ++c.p;
    }
    // Scales short fractions up to nanoseconds: `.5` leaves nanos 5 and count 1, and eight more
    // multiplications give 500000000.
    for (; count < 9; ++count) nanos *= 10;
    dt.nanosecond = nanos;
  }
}

}  // namespace

void scan_datetime(Cursor& c, Item& item) {
  const char* start = c.p;
  Datetime dt;
  // The fifth character tells the two shapes apart: `1979-05-27` has a dash there, `07:32:00` has
  // a digit. Whatever lacks the dash is read as a time.
  const bool has_date = c.peek(4) == '-';
  if (has_date) {
    for (int i = 0; i < 4; ++i) {
      if (!is_digit(c.peek(i))) c.fail("expected a four-digit year");
    }
    dt.year = (c.p[0] - '0') * 1000 + (c.p[1] - '0') * 100 + (c.p[2] - '0') * 10 + (c.p[3] - '0');
    c.p += 4;
    expect(c, '-', "'-' in a date");
    dt.month = two_digits(c, "month");
    expect(c, '-', "'-' in a date");
    dt.day = two_digits(c, "day");
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Has to come before the lookup in kDays, which month - 1 indexes.
    if (dt.month < 1 || dt.month > 12) c.fail(start, "month out of range");
    const int days = dt.month == 2 && is_leap(dt.year) ? 29 : kDays[dt.month - 1];
    if (dt.day < 1 || dt.day > days) c.fail(start, "day out of range");
    const char sep = c.peek();
    // A space separates date and time only when two digits and a colon follow. In `1979-05-27 #
    // note` the value ends at the day and the space is left for the rest of the line.
    const bool time_follows = sep == 'T' || sep == 't' ||
                              (sep == ' ' && is_digit(c.peek(1)) && is_digit(c.peek(2)) && c.peek(3) == ':');
    if (!time_follows) {
      dt.kind = Datetime::Kind::LocalDate;
    } else {
      ++c.p;
      scan_time(c, dt);
      const char z = c.peek();
      if (z == 'Z' || z == 'z') {
        ++c.p;
        dt.kind = Datetime::Kind::OffsetDateTime;
      } else if (z == '+' || z == '-') {
        ++c.p;
        const char* at = c.p;
        const int hours = two_digits(c, "offset hours");
        expect(c, ':', "':' in a time offset");
        const int minutes = two_digits(c, "offset minutes");
        if (hours > 23 || minutes > 59) c.fail(at, "time offset out of range");
        // The sign covers hours and minutes together: `-05:30` becomes -(5 * 60 + 30) = -330.
        dt.offset_minutes = (z == '-' ? -1 : 1) * (hours * 60 + minutes);
        dt.kind = Datetime::Kind::OffsetDateTime;
      } else {
        dt.kind = Datetime::Kind::LocalDateTime;
      }
    }
  } else {
    // A time without a date takes no offset, so a `Z` after it stays unread.
    dt.kind = Datetime::Kind::LocalTime;
    scan_time(c, dt);
  }
  Access::payload(item) = dt;
  Access::raw(item).assign(start, c.p);
}

// Works on two copies of the number: `digits`, without underscores, is what from_chars converts,
// while the raw text keeps the spelling for rendering. The first characters choose between
// inf/nan, a prefixed integer and a decimal number.
void scan_number(Cursor& c, Item& item) {
  const char* start = c.p;
  std::string digits;
  const char sign = c.peek();
  if (sign == '+' || sign == '-') {
    ++c.p;
    // from_chars accepts a leading minus but no leading plus, so a plus is checked for and then
    // left out.
    if (sign == '-') digits.push_back('-');
  }
  const char first = c.peek();
  if (first == 'i' || first == 'n') {
    // The length is capped at what is left of the text; a shorter word then matches neither name
    // and is refused.
    const std::string_view word(c.p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(3, c.end - c.p)));
    if (word != "inf" && word != "nan") c.fail(start, "invalid value");
    c.p += 3;
    double value =
        word == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    if (sign == '-') value = -value;
    Access::payload(item) = value;
    Access::raw(item).assign(start, c.p);
    return;
  }
  if (first == '0' && (c.peek(1) == 'x' || c.peek(1) == 'o' || c.peek(1) == 'b')) {
    // With signs refused here, `digits` is still empty when the prefixed digits are added.
    if (sign == '+' || sign == '-') c.fail(start, "a hexadecimal, octal or binary integer takes no sign");
    const char kind = c.peek(1);
    c.p += 2;
    int base = 16;
    if (kind == 'x') {
      scan_digit_run(c, is_hex, digits);
    } else if (kind == 'o') {
      base = 8;
      scan_digit_run(
          c, [](char ch) { return ch >= '0' && ch <= '7'; }, digits);
    } else {
      base = 2;
      scan_digit_run(
          c, [](char ch) { return ch == '0' || ch == '1'; }, digits);
    }
    std::uint64_t value = 0;
    // Read as unsigned, then held against the int64 maximum: 0x7FFF_FFFF_FFFF_FFFF passes,
    // 0x8000000000000000 converts but fails the comparison, and anything wider than 64 bits
    // already fails in from_chars.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size() ||
        value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      c.fail(start, "integer out of range");
    }
    Access::payload(item) = static_cast<std::int64_t>(value);
    Access::raw(item).assign(start, c.p);
    return;
  }
  if (!is_digit(first)) c.fail(start, "invalid value");
  // `0`, `0.5` and `0e1` pass, `07` and `0_1` do not. Prefixed integers have returned before this
  // point.
  if (first == '0' && (is_digit(c.peek(1)) || c.peek(1) == '_'))
    c.fail(start, "leading zeros are not allowed");
  scan_digit_run(c, is_digit, digits);
  bool is_float = false;
  if (c.peek() == '.') {
    ++c.p;
    is_float = true;
    digits.push_back('.');
    scan_digit_run(c, is_digit, digits);
  }
  if (c.peek() == 'e' || c.peek() == 'E') {
    ++c.p;
    is_float = true;
    digits.push_back('e');
    if (c.peek() == '+' || c.peek() == '-') {
      // Unlike a leading plus, one in the exponent is accepted by from_chars and can be kept.
      digits.push_back(*c.p);
      ++c.p;
    }
    scan_digit_run(c, is_digit, digits);
  }
  const char* first_digit = digits.data();
  const char* last = digits.data() + digits.size();
  if (is_float) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(first_digit, last, value);
    if (ec == std::errc::result_out_of_range) {
      // Too small to tell from zero reads as zero; too large is refused.
      const auto e_at = digits.find('e');
      const bool negative_exponent = e_at != std::string::npos && digits[e_at + 1] == '-';
      if (!negative_exponent) c.fail(start, "float out of range");
      value = digits[0] == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last) {
      c.fail(start, "invalid float");
    }
    Access::payload(item) = value;
  } else {
    // The minus is converted along with the digits, so -9223372036854775808 fits although its
    // positive counterpart does not.
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first_digit, last, value);
    if (ec != std::errc() || ptr != last) c.fail(start, "integer out of range");
    Access::payload(item) = value;
  }
  Access::raw(item).assign(start, c.p);
}

}  // namespace zephra::toml::detail
