#pragma once
// Unicode helpers shared by the layers (backed by ICU).
#include <string_view>

namespace zephra {

// White space as the trimming of text sees it everywhere in the program: the
// Unicode White_Space property plus the four ASCII separators U+001C..U+001F.
bool is_strip_space(char32_t c);

// `text` without white space (above) at both ends. Ill-formed UTF-8 stops the
// trimming where it stands.
std::string_view strip_unicode_space(std::string_view text);

}  // namespace zephra
