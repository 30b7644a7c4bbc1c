#pragma once
// Small text checks for the tests (no <regex>: it costs more to compile than
// everything else here).
#include <string_view>

namespace zephra::wintest {

// True when `text` is `count` characters, each in `allowed`.
inline bool all_of(std::string_view text, std::string_view allowed, size_t count) {
  if (text.size() != count) return false;
  for (char c : text)
    if (allowed.find(c) == std::string_view::npos) return false;
  return true;
}

// `text` without `prefix` when it starts with it, else nothing.
inline bool strip_prefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kHexDigits = "0123456789abcdef";
inline constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

}  // namespace zephra::wintest
