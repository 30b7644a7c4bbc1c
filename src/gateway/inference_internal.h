#pragma once
// Pieces of the streaming inference check, for tests and fuzzing.
#include <cstddef>
#include <string>
#include <string_view>

namespace zephra {

inline constexpr std::size_t INFERENCE_STREAM_CAP = 524288;

// The request body: model, max_tokens 64, stream true, one user message.
std::string inference_request_body(std::string_view model_id);

// The state of an event stream as its lines arrive.
struct StreamCheck {
  std::string model;       // named by message_start, else the requested model
  bool text_seen = false;  // a text_delta with set text arrived
  bool stopped = false;    // message_stop arrived

  // One line as received (with its "\n"). Throws NetworkError for undecodable
  // or non-JSON data, ZephraEngineError for an "error" event.
  void on_data_line(const std::string& line, std::string_view requested_model);
};

}  // namespace zephra
