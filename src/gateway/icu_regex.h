#pragma once
// A compiled ICU regular expression over UTF-16 text. Not shareable between
// threads: a pattern kept for the program's life is a SharedIcuRegex.
#include <unicode/uregex.h>

#include <mutex>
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

// One compiled pattern for the whole program (a function-local static), used
// by one thread at a time. Not a thread_local IcuRegex: the MinGW runtime of
// the Windows build frees a thread's thread_local storage before it runs their
// destructors, which then closed a pattern read from freed memory as the
// thread ended.
class SharedIcuRegex {
 public:
  SharedIcuRegex(std::u16string_view pattern, bool case_insensitive) : regex_(pattern, case_insensitive) {}

  bool full_match(std::u16string_view text, std::vector<std::optional<std::u16string>>* groups = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    return regex_.full_match(text, groups);
  }
  bool search(std::u16string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return regex_.search(text);
  }
  std::u16string remove_all(std::u16string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return regex_.remove_all(text);
  }
  std::u16string remove_first(std::u16string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return regex_.remove_first(text);
  }

 private:
  std::mutex mutex_;
  IcuRegex regex_;
};

}  // namespace zephra
