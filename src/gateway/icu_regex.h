#pragma once
// A compiled ICU regular expression over UTF-16 text. Not shareable between
// threads: keep one per thread (e.g. a function-local thread_local).
#include <unicode/uregex.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephra {

class IcuRegex {
 public:
  // Throws std::invalid_argument when the pattern does not compile.
  IcuRegex(std::u16string_view pattern, bool case_insensitive);
  ~IcuRegex();
  IcuRegex(const IcuRegex&) = delete;
  IcuRegex& operator=(const IcuRegex&) = delete;

  // The whole text matches; groups[0] is group 1 (nullopt when it did not take part).
  bool full_match(std::u16string_view text, std::vector<std::optional<std::u16string>>* groups = nullptr);
  // A match exists anywhere in the text.
  bool search(std::u16string_view text);
  // The text with every match removed, or only the first one.
  std::u16string remove_all(std::u16string_view text);
  std::u16string remove_first(std::u16string_view text);

 private:
  URegularExpression* regex_ = nullptr;
  std::u16string text_;  // ICU keeps a pointer to the subject text
  void set_text(std::u16string_view text);
  std::u16string replace(bool all);
};

}  // namespace zephra
