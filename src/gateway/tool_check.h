#pragma once
// The live test of a tool as it is configured now: one short streamed request
// on the tool's own wire API, with the base URL, key and model read from the
// tool's own files (the caller reads them), over the same verified HTTPS as
// key validation. Nothing is written.
#include <string>

#include "core/json.h"

namespace zephra {

enum class WireApi {
  responses,  // Codex: POST {base_url}/responses, the base URL is the API root (".../v1")
  messages,   // Claude: POST {base_url}/v1/messages, the base URL is the gateway root
};

struct ToolCheckTarget {
  std::string tool_name;  // "Codex", "Claude Code", "Claude Desktop": for the texts
  WireApi wire = WireApi::responses;
  std::string base_url;  // exactly as the tool holds it
  std::string key;
  std::string model;
  bool key_as_x_api_key = false;  // Claude Code with only ANTHROPIC_API_KEY set
};

// Refuses before anything is sent when the base URL is not a recognised
// gateway root (the key would leave for another host) or the key is not a
// gateway key. Gives {"wire_api", "base_url", "model" (the one that answered),
// "requested_model", "first_event_ms", "duration_ms"}. Failures are
// Coded<...> errors (core/coded_error.h) with codes test_not_gateway,
// test_key_format, test_key, test_http, test_timeout, test_network,
// test_certificate, test_stream, test_refused, missing_library.
Json check_tool_connection(const ToolCheckTarget& target);

// The request URL the tool itself would use for `target`.
std::string tool_check_url(const ToolCheckTarget& target);

}  // namespace zephra
