/*
 * Compiles one ICU pattern and runs it against UTF-16 text for whole matches, searches and
 * removals. Each public call first goes through set_text, which copies the text into text_ and
 * binds the compiled pattern to that copy, so calls on one object overwrite each other's subject
 * and match position. Removal is replacement with an empty string, done in two passes by replace.
 */
#include "gateway/icu_regex.h"

#include <stdexcept>

#include "core/icu_api.h"

namespace zephra {

IcuRegex::IcuRegex(std::u16string_view pattern, bool case_insensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  regex_ = icu_api().regex_open(pattern.data(), static_cast<int32_t>(pattern.size()),
                                case_insensitive ? UREGEX_CASE_INSENSITIVE : 0, &parse_error, &status);
  // A destructor does not run for an object whose constructor threw, so a handle given back along
  // with an error has to be closed here.
  if (U_FAILURE(status)) {
    if (regex_) icu_api().regex_close(regex_);
    throw std::invalid_argument(std::string("regular expression does not compile: ") +
                                icu_api().errorName(status));
  }
}

IcuRegex::~IcuRegex() { icu_api().regex_close(regex_); }

void IcuRegex::set_text(std::u16string_view text) {
  text_.assign(text);
  UErrorCode status = U_ZERO_ERROR;
  icu_api().regex_setText(regex_, text_.data(), static_cast<int32_t>(text_.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("regular expression subject refused");
}

bool IcuRegex::full_match(std::u16string_view text, std::vector<std::optional<std::u16string>>* groups) {
  set_text(text);
  UErrorCode status = U_ZERO_ERROR;
  const bool matched = icu_api().regex_matches(regex_, 0, &status);
  if (U_FAILURE(status)) throw std::runtime_error("regular expression match failed");
  // Without a match the caller's vector keeps its old contents; it is cleared only once there are
  // groups to report.
  if (!matched || !groups) return matched;
  groups->clear();
  const int32_t count = icu_api().regex_groupCount(regex_, &status);
  for (int32_t g = 1; g <= count; ++g) {
    const int32_t start = icu_api().regex_start(regex_, g, &status);
    const int32_t end = icu_api().regex_end(regex_, g, &status);
    // ICU gives start -1 for a group that took no part: (a)|(b) on "b" yields nullopt, then "b".
    if (U_FAILURE(status) || start < 0)
      groups->push_back(std::nullopt);
    else
      groups->push_back(text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  return true;
}

bool IcuRegex::search(std::u16string_view text) {
  set_text(text);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = icu_api().regex_find(regex_, 0, &status);
  if (U_FAILURE(status)) throw std::runtime_error("regular expression search failed");
  return found;
}

std::u16string IcuRegex::replace(bool all) {
  UErrorCode status = U_ZERO_ERROR;
  static const UChar kEmpty[1] = {0};
  auto run = [&](UChar* dest, int32_t capacity) {
    return all ? icu_api().regex_replaceAll(regex_, kEmpty, 0, dest, capacity, &status)
               : icu_api().regex_replaceFirst(regex_, kEmpty, 0, dest, capacity, &status);
  };
  // Measuring pass: with no room, ICU returns the length needed and reports overflow, which is
  // expected here and not a failure.
  const int32_t needed = run(nullptr, 0);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    throw std::runtime_error("regex replace failed");
  std::u16string out(static_cast<size_t>(needed) + 1, u'\0');
  // ICU functions do nothing when handed a failed status, so the overflow must be cleared before
  // the second pass. Removing "b" from "abcb" needs 2 units, is written into 3 with the
  // terminator, and is cut back to 2.
  status = U_ZERO_ERROR;
  icu_api().regex_reset(regex_, 0, &status);
  run(out.data(), static_cast<int32_t>(out.size()));
  if (U_FAILURE(status)) throw std::runtime_error("regex replace failed");
  out.resize(static_cast<size_t>(needed));
  return out;
}

std::u16string IcuRegex::remove_all(std::u16string_view text) {
  set_text(text);
  return replace(true);
}

std::u16string IcuRegex::remove_first(std::u16string_view text) {
  set_text(text);
  return replace(false);
}

}  // namespace zephra
