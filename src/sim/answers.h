#pragma once
// The simulated gateway's normal answers, route by route.
#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "sim/gateway_simulator.h"

namespace zephra::sim {

struct AnswerContext {
  std::string deployment_id;
  std::string primary_root;
  const Json* model_list = nullptr;  // replaces the built-in model list when set
  const std::string* model_list_text = nullptr;  // that list as given, served byte for byte
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer normal_answer(const AnswerContext& context, const httplib::Request& req);
std::string marker_body(const AnswerContext& context, MarkerKind kind);

}  // namespace zephra::sim
