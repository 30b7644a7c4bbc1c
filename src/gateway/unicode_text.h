#pragma once
// Small Unicode helpers for model names, on top of ICU: UTF-8 <-> UTF-16,
// white space as the gateway's tooling understands it, and the title case
// used for display names.
#include <string>
#include <string_view>

namespace zephra {

// Invalid UTF-8 sequences become U+FFFD; never fails.
std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);

// White space in the broad sense: general category Zs, or bidirectional class
// WS, B or S (so also the information separators U+001C..U+001F and U+0085).
bool is_space_char(char32_t c);
// The same set as an ICU regular-expression class, for patterns.
inline constexpr std::u16string_view SPACE_CLASS =
    u"[\\p{Zs}\\p{Bidi_Class=WS}\\p{Bidi_Class=B}\\p{Bidi_Class=S}]";
// Letters, digits and numerals of any script, and "_".
inline constexpr std::u16string_view WORD_CLASS =
    u"[\\p{L}\\p{Numeric_Type=Decimal}\\p{Numeric_Type=Digit}\\p{Numeric_Type=Numeric}_]";

// Removes is_space_char characters from both ends.
std::u16string strip_space(std::u16string_view text);

// Every letter that starts the text or follows a non-letter goes to upper
// case, every letter that follows a letter to lower case (full mappings,
// root locale): "4o" -> "4O", "120b" -> "120B", "ação" -> "Ação".
std::u16string title_case(std::u16string_view text);

// Full lower-case mapping, root locale.
std::u16string lower_case(std::u16string_view text);

}  // namespace zephra
