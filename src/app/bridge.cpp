#include "app/bridge.h"

#include <exception>

#include "app/safe_error.h"
#include "core/constants.h"
#include "core/text.h"
#include "core/vocabulary.h"

namespace zephra::app {

const std::array<std::pair<std::string_view, std::string_view>, 2> PUBLIC_LINKS = {{
    {"site", ZEPHRA_SITE_URL},
    {"docs", ZEPHRA_DOCS_URL},
}};

namespace {

Json failure(std::string_view text) {
  Json result = Json::object();
  result["ok"] = false;
  result["error"] = text;
  return result;
}

Json success(std::string_view member, Json value) {
  Json result = Json::object();
  result["ok"] = true;
  result[std::string(member)] = std::move(value);
  return result;
}

// Holds the operation lock for one writing operation, if it was free.
class WriteTurn {
 public:
  explicit WriteTurn(OperationLock& lock) : lock_(lock), owned_(lock.try_acquire()) {}
  ~WriteTurn() {
    if (owned_) lock_.release();
  }
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;
  explicit operator bool() const { return owned_; }

 private:
  OperationLock& lock_;
  bool owned_;
};

}  // namespace

ZephraBridge::ZephraBridge(Engine engine, WindowControl* window) : engine_(std::move(engine)), _window(window) {}

Json ZephraBridge::validate_key(const std::string& api_key, const std::string& tool) {
  try {
    // An unsupported tool is refused here, before any request leaves.
    const auto config_path = config_path_for(tool);
    const ModelList models = engine_.models_for_tool(engine_.validate_zephra_key(api_key), tool);
    const bool claude_tool = tool.rfind("claude-", 0) == 0;
    Json listed = Json::array();
    for (const Json& model : models) {
      const Json& id = model.at("id");
      const Json& name = member_or_null(model, "name");
      Json entry = Json::object();
      entry["id"] = id;
      if (claude_tool) {
        std::optional<std::string> supplied;
        if (name.is_string()) supplied = name.get<std::string>();
        entry["name"] = engine_.display_name(id.get<std::string>(), supplied);
      } else {
        entry["name"] = name;
      }
      listed.push_back(std::move(entry));
    }
    Json result = success("models", std::move(listed));
    result["default_model"] = engine_.default_model_for(models, tool);
    result["config_path"] = native_path_text(config_path);
    return result;
  } catch (...) {
    return failure(_safe_error(std::current_exception()));
  }
}

Json ZephraBridge::apply_connection(const std::string& tool, const std::string& api_key,
                                    const std::string& model_id) {
  WriteTurn turn(_operation);
  if (!turn) return failure(APPLY_BUSY_TEXT);
  try {
    Json details = engine_.configure_tool(tool, api_key, model_id);
    if (details.is_object()) {
      const Json& model = member_or_null(details, "model");
      // Every configurator names its model as text; anything else is left
      // unnamed rather than turning a finished write into a failure.
      if (model.is_string()) details["model_name"] = engine_.display_name(model.get<std::string>(), std::nullopt);
    }
    return success("details", std::move(details));
  } catch (...) {
    return failure(_safe_error(std::current_exception()));
  }
}

Json ZephraBridge::get_connection_status(const std::string& tool) {
  try {
    return success("connection", engine_.connection_status(tool));
  } catch (...) {
    return failure(_safe_error(std::current_exception()));
  }
}

Json ZephraBridge::switch_connection_mode(const std::string& tool, const std::string& mode) {
  WriteTurn turn(_operation);
  if (!turn) return failure(SWITCH_BUSY_TEXT);
  try {
    Json details = engine_.switch_mode(tool, mode);
    if (details.is_object()) {
      const Json& model = member_or_null(details, "model");
      if (is_set(model) && model.is_string())
        details["model_name"] = engine_.display_name(model.get<std::string>(), std::nullopt);
    }
    return success("details", std::move(details));
  } catch (...) {
    return failure(_safe_error(std::current_exception()));
  }
}

Json ZephraBridge::open_link(const std::string& destination) {
  const std::string_view* url = nullptr;
  for (const auto& [name, target] : PUBLIC_LINKS) {
    if (name == destination) url = &target;
  }
  if (url == nullptr) return failure(LINK_UNAVAILABLE_TEXT);
  try {
    Json result = Json::object();
    result["ok"] = engine_.open_url(std::string(*url));
    return result;
  } catch (...) {
    return failure(BROWSER_FAILED_TEXT);
  }
}

void ZephraBridge::minimize_window() {
  if (_window) _window->minimize();
}

void ZephraBridge::close_window() {
  if (request_close() && _window) _window->destroy();
}

bool ZephraBridge::request_close() { return _operation.try_acquire(); }

bool ZephraBridge::is_window_operation(std::string_view operation) {
  return operation == "minimize_window" || operation == "close_window";
}

Json ZephraBridge::call(std::string_view operation, const Json& arguments) {
  auto text = [&arguments](std::size_t index) -> std::string {
    if (!arguments.is_array() || index >= arguments.size()) return {};
    const Json& value = arguments[index];
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  auto given = [&arguments](std::size_t index) { return arguments.is_array() && index < arguments.size(); };

  if (operation == "validate_key") return validate_key(text(0), given(1) ? text(1) : std::string(TOOL_CODEX));
  if (operation == "apply_connection") return apply_connection(text(0), text(1), text(2));
  if (operation == "get_connection_status") return get_connection_status(text(0));
  if (operation == "switch_connection_mode") return switch_connection_mode(text(0), text(1));
  if (operation == "open_link") return open_link(text(0));
  if (operation == "minimize_window") {
    minimize_window();
    return nullptr;
  }
  if (operation == "close_window") {
    close_window();
    return nullptr;
  }
  return failure(GENERIC_ERROR_TEXT);
}

}  // namespace zephra::app
