#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "core/icu_api.h"

namespace zephra {

bool is_strip_space(char32_t c) {
  // ASCII without ICU (see core/icu_api.h): its White_Space characters.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20 || (c >= 0x1C && c <= 0x1F);
  return (c >= 0x1C && c <= 0x1F) || icu_api().isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view strip_unicode_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !is_strip_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    // The last sequence starts at most three continuation bytes back; it
    // counts only when it decodes whole and ends exactly here. (U8_PREV would
    // call into the ICU library for anything beyond ASCII.)
    int32_t previous = end - 1;
    while (previous > begin && end - previous < 4 && (s[previous] & 0xC0) == 0x80) --previous;
    int32_t at = previous;
    UChar32 c;
    U8_NEXT(s, at, end, c);
    if (c < 0 || at != end || !is_strip_space(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace zephra
