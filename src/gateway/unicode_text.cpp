/*
 * Converts between UTF-8 and UTF-16, recognises and strips white space, and maps case, handling
 * plain ASCII directly and other text through icu_api(). ICU string calls run twice: once without
 * a buffer to learn the length, then into a string of that size. Scans move by whole code points,
 * so a surrogate pair is not split. Lengths are passed as int32_t, so a text must fit that range.
 */
#include "gateway/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "core/icu_api.h"

namespace zephra {

namespace {

// The cast is needed where char is signed: byte 0xC3 would otherwise be -61 and count as ASCII.
bool all_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool all_ascii(std::u16string_view text) {
  for (const char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// ASCII is handled here without ICU (see core/icu_api.h), the rest by ICU.

std::u16string to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  // An ASCII byte and its UTF-16 unit have the same value, so widening each one is the whole
  // conversion.
  if (all_ascii(utf8)) return std::u16string(utf8.begin(), utf8.end());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const auto src_length = static_cast<int32_t>(utf8.size());
  icu_api().strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), src_length, 0xFFFD, nullptr, &status);
  std::u16string out(static_cast<size_t>(length), u'\0');
  // The sizing call leaves a buffer overflow error in status, and ICU functions return at once
  // when status already holds a failure. Without the reset, out would keep its zeros.
  status = U_ZERO_ERROR;
  icu_api().strFromUTF8WithSub(out.data(), length, &length, utf8.data(), src_length, 0xFFFD, nullptr,
                               &status);
  return out;
}

std::string to_utf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  if (all_ascii(utf16)) return std::string(utf16.begin(), utf16.end());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const auto src_length = static_cast<int32_t>(utf16.size());
  // Here U+FFFD stands in for an unpaired surrogate and takes three bytes in UTF-8.
  icu_api().strToUTF8WithSub(nullptr, 0, &length, utf16.data(), src_length, 0xFFFD, nullptr, &status);
  std::string out(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  icu_api().strToUTF8WithSub(out.data(), length, &length, utf16.data(), src_length, 0xFFFD, nullptr, &status);
  return out;
}

bool is_space_char(char32_t c) {
  // ASCII: the space separator, and the bidi classes WS (FF, space), B (LF,
  // CR, 1C-1E) and S (TAB, VT, 1F).
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  const auto cp = static_cast<UChar32>(c);
  // Both tests are needed: U+00A0 is a space separator without one of the three bidi classes
  // below, while U+0085 is a control character that counts only by its class.
  if (icu_api().charType(cp) == U_SPACE_SEPARATOR) return true;
  const UCharDirection bidi = icu_api().charDirection(cp);
  return bidi == U_WHITE_SPACE_NEUTRAL || bidi == U_BLOCK_SEPARATOR || bidi == U_SEGMENT_SEPARATOR;
}

std::u16string strip_space(std::u16string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    // U16_NEXT moves next past the character read, so begin advances only once that character is
    // known to be white space.
    U16_NEXT(text.data(), next, length, c);
    if (!is_space_char(static_cast<char32_t>(c))) break;
    begin = next;
  }
  int32_t end = length;
  // For text that is all white space begin has already reached length, this loop does not run, and
  // the result is empty.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U16_PREV(text.data(), begin, prev, c);
    if (!is_space_char(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return std::u16string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

namespace {

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string map_case(std::u16string_view text, CaseMapping mapping) {
  if (text.empty()) return {};
  const auto length = static_cast<int32_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no Turkish dotless i or other language rules.
  int32_t needed = mapping(nullptr, 0, text.data(), length, "", &status);
  std::u16string out(static_cast<size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  mapping(out.data(), needed, text.data(), length, "", &status);
  // A buffer with no room for a terminator gives only a warning, which U_FAILURE does not count.
  // On a real failure the text comes back unchanged.
  if (U_FAILURE(status)) return std::u16string(text);
  return out;
}

}  // namespace

std::u16string title_case(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto length = static_cast<int32_t>(text.size());
  bool after_letter = false;
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    const std::u16string_view one = text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start));
    if (c < 0x80) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      char16_t mapped = static_cast<char16_t>(c);
      // For a letter, c <= 'Z' means upper case, since the capitals come first in ASCII; 'A' is 65
      // and 'a' is 97, hence the 32.
      if (letter && after_letter && c <= 'Z') mapped = static_cast<char16_t>(c + 32);
      if (letter && !after_letter && c >= 'a') mapped = static_cast<char16_t>(c - 32);
      out += mapped;
      after_letter = letter;
      continue;
    }
    const bool letter = icu_api().isalpha(c);
    // Each letter is mapped alone, so rules that look at neighbours, such as the Greek final
    // sigma, do not apply as they do in lower_case.
    if (letter)
      out += after_letter ? map_case(one, icu_api().strToLower) : map_case(one, icu_api().strToUpper);
    else
      out += one;
    after_letter = letter;
  }
  return out;
}

std::u16string lower_case(std::u16string_view text) {
  // Empty text counts as ASCII and returns from this branch.
  if (all_ascii(text)) {
    std::u16string out(text);
    for (char16_t& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    return out;
  }
  return map_case(text, icu_api().strToLower);
}

}  // namespace zephra
