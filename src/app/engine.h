#pragma once
// What the bridge needs from the engine, as replaceable functions: the window
// and the CLI run the real engine (real_engine.h), the bridge's tests run
// fakes (a slow configurator for the lock races, a recording browser).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zephra::app {

using ModelList = std::vector<Json>;

struct Engine {
  // Gateway: the key's models, narrowed to a tool, the proposed default and
  // the display name of a model id.
  std::function<ModelList(std::string_view api_key)> validate_zephra_key;
  std::function<ModelList(const ModelList& models, std::string_view tool)> models_for_tool;
  std::function<std::string(const ModelList& models, std::string_view tool)> default_model_for;
  std::function<std::string(const std::string& id, const std::optional<std::string>& supplied)> display_name;
  // Connections: the writing operations and the status.
  std::function<Json(std::string_view tool, std::string_view api_key, std::string_view model)> configure_tool;
  std::function<Json(std::string_view tool, std::string_view mode)> switch_mode;
  std::function<Json(std::string_view tool)> connection_status;
  // The system browser: true when it reports the page opened.
  std::function<bool(const std::string& url)> open_url;

  // Why the tool cannot be connected on this system, or nothing.
  std::function<std::optional<std::string>(std::string_view tool)> unavailable_reason;
  // A streamed request with the tool's own configuration ("Testar").
  std::function<Json(std::string_view tool)> test_connection;
  // The backups of the tool's files; one against the current file; putting one back.
  std::function<Json(std::string_view tool)> list_backups;
  std::function<Json(std::string_view tool, std::string_view id)> diff_backup;
  std::function<Json(std::string_view tool, std::string_view id)> restore_backup;
  // Shows the folder of the tool's files; true when the system reports it opened.
  std::function<bool(std::string_view tool)> open_tool_folder;
};

}  // namespace zephra::app
