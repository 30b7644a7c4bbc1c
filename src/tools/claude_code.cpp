#include "tools/claude_code.h"

#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/gateway_roots.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "gateway/validation.h"

namespace zephra {

Json claude_code_settings(Json settings, std::string_view base_url, std::string_view key,
                          std::string_view model) {
  Json env = settings.contains("env") ? settings["env"] : Json::object();
  const std::string model_id(model);
  // CLAUDE_ENV_KEYS order: base URL, token, API key (present but empty, so no
  // vendor key of the user's takes over), then the five model names.
  for (std::size_t i = 0; i < CLAUDE_ENV_KEYS.size(); ++i) {
    const std::string name(CLAUDE_ENV_KEYS[i]);
    if (i == 0)
      env[name] = std::string(base_url);
    else if (i == 1)
      env[name] = std::string(key);
    else if (i == 2)
      env[name] = "";
    else
      env[name] = model_id;
  }
  settings["env"] = std::move(env);
  settings["model"] = model_id;
  return settings;
}

Json configure_claude_code(std::string_view api_key, std::string_view selected_model) {
  const CheckedModels checked = _checked_models(api_key, selected_model, TOOL_CLAUDE_CODE);
  // The root that has just answered: _checked_models selected it.
  const std::string base_url = selected_root().base_url;
  const auto path = config_path_for(TOOL_CLAUDE_CODE);

  const Json settings = _read_json_object(path);
  if (settings.contains("env") && !settings["env"].is_object())
    throw ZephraEngineError(std::string(CLAUDE_CODE_ENV_INVALID_TEXT));

  remember_connection(TOOL_CLAUDE_CODE, checked.key, Json(std::string(selected_model)), settings);

  const std::string text = json_text(claude_code_settings(settings, base_url, checked.key, selected_model));
  const auto backup = _backup(path);
  _atomic_write(path, text);

  Json details = Json::object();
  details["ok"] = true;
  details["tool"] = std::string(TOOL_CLAUDE_CODE);
  details["provider"] = std::string(ZEPHRA_PROVIDER_NAME);
  details["model"] = std::string(selected_model);
  details["models_count"] = checked.models.size();
  details["config_path"] = native_path_text(path);
  details["backup_path"] = backup ? Json(*backup) : Json(nullptr);
  return details;
}

}  // namespace zephra
