/*
 * Fills the Engine's replaceable functions with the real gateway, connections and platform calls.
 * Each slot is a thin lambda that forwards its arguments and returns the result unchanged, so
 * failures thrown below pass straight through to the caller. Apart from the browser environment,
 * which two slots hold as their own copies, the lambdas capture nothing.
 */
#include "app/real_engine.h"

#include "connections/backups.h"
#include "connections/connection_check.h"
#include "connections/dispatch.h"
#include "connections/overview.h"
#include "gateway/display_names.h"
#include "gateway/validation.h"
#include "platform/browser.h"
#include "platform/folder_opener.h"

namespace zephra::app {

Engine make_real_engine(std::optional<std::vector<std::string>> browser_environment) {
  Engine engine;
  // The wrapped functions carry the same names in the outer namespace, hence the explicit zephra::
  // on the calls.
  engine.validate_zephra_key = [](std::string_view key) { return zephra::validate_zephra_key(key); };
  engine.models_for_tool = [](const ModelList& models, std::string_view tool) {
    return zephra::models_for_tool(models, tool);
  };
  engine.default_model_for = [](const ModelList& models, std::string_view tool) {
    return zephra::default_model_for(models, tool);
  };
  engine.display_name = [](const std::string& id, const std::optional<std::string>& supplied) {
    return zephra::display_name(id, supplied);
  };
  engine.configure_tool = [](std::string_view tool, std::string_view key, std::string_view model) {
    return zephra::configure_tool(tool, key, model);
  };
  engine.switch_mode = [](std::string_view tool, std::string_view mode) {
    return zephra::switch_mode(tool, mode);
  };
  engine.connection_status = [](std::string_view tool) { return zephra::connection_overview(tool); };
  // Copies the environment, because open_tool_folder below moves from the same parameter. Swapping
  // the two assignments would hand this lambda a moved-from value.
  engine.open_url = [environment = browser_environment](const std::string& url) {
    return platform::open_url(platform::BrowserRequest{url, environment});
  };
  engine.unavailable_reason = [](std::string_view tool) { return zephra::tool_unavailable_reason(tool); };
  engine.test_connection = [](std::string_view tool) { return zephra::test_connection(tool); };
  engine.list_backups = [](std::string_view tool) { return zephra::list_backups(tool); };
  engine.diff_backup = [](std::string_view tool, std::string_view id) {
    return zephra::diff_backup(tool, id);
  };
  engine.restore_backup = [](std::string_view tool, std::string_view id) {
    return zephra::restore_backup(tool, id);
  };
  // Last use of the parameter, so it can be moved. The tool's folder is looked up at call time,
  // not when the engine is built.
  engine.open_tool_folder = [environment = std::move(browser_environment)](std::string_view tool) {
    return platform::open_folder(zephra::tool_folder(tool), environment);
  };
  return engine;
}

}  // namespace zephra::app
