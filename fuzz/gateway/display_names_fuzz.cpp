// display_name never fails on text and model_label fails only as documented.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "gateway/display_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // First line: the id; the rest: the supplied name.
  const size_t split = input.find('\n');
  const std::string id = input.substr(0, split);
  const std::string supplied = split == std::string::npos ? std::string() : input.substr(split + 1);
  (void)zephra::display_name(id);
  (void)zephra::display_name(id, supplied);
  try {
    (void)zephra::model_label(zephra::Json::parse(input));
  } catch (const std::invalid_argument&) {
    // a set name that is not text, or no text id
  } catch (const zephra::Json::exception&) {
    // not JSON at all
  }
  return 0;
}
