// The event-stream reader: any bytes give a result or one of its two foreseen
// failures, and the state only ever moves forward.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "gateway/inference_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  zephra::StreamCheck check;
  check.model = "requested";
  size_t start = 0;
  while (start < input.size() && !check.stopped) {
    size_t end = input.find('\n', start);
    end = end == std::string::npos ? input.size() : end + 1;
    const bool had_text = check.text_seen;
    try {
      check.on_data_line(input.substr(start, end - start), "requested");
    } catch (const zephra::ZephraEngineError&) {
      return 0;  // an invalid stream (NetworkError) or an "error" event
    }
    if (had_text && !check.text_seen) __builtin_trap();
    start = end;
  }
  return 0;
}
