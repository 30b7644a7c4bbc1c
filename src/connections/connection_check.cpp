/*
 * Builds a ToolCheckTarget from the configuration the chosen tool has on disk and hands it to
 * check_tool_connection. test_connection first refuses an unsupported tool, then one whose status
 * mode is not "api", then one marked as needing repair, so the key is read for the check only once
 * all three have passed. One reader per tool reduces its TOML or JSON to the same target. A value
 * of the wrong type arrives there as an empty string and is not reported by the readers.
 */
#include "connections/connection_check.h"

#include <filesystem>
#include <string>

#include "connections/status.h"
#include "core/coded_error.h"
#include "core/constants.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "desktop/library.h"
#include "gateway/tool_check.h"
#include "memory/store.h"
#include "toml/plain.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

// A value that is not a string, null included, becomes an empty string. Callers can therefore test
// the result with empty() and need no type check of their own.
std::string text_member(const Json& object, std::string_view key) {
  const Json& value = member_or_null(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Takes a null pointer as well, so the result of a lookup goes straight in: the null test runs
// before is_string(), and both failures give an empty string.
std::string plain_text(const toml::Plain* value) {
  return value && value->is_string() ? std::get<std::string>(value->value) : std::string();
}

// The last return covers every name but the two tested, so the caller must have checked the tool
// first; test_connection does so with is_supported_tool.
const char* display_tool(std::string_view tool) {
  if (tool == TOOL_CODEX) return "Codex";
  if (tool == TOOL_CLAUDE_CODE) return "Claude Code CLI";
  return "Claude Desktop";
}

// Each nested lookup is made only if the table above it was found, so a config without
// `model_providers` gives an empty base URL and key. The pointers lead into `config`; the strings
// are copied into `target` before it goes out of scope.
ToolCheckTarget codex_target() {
  const fs::path path = config_path_for(TOOL_CODEX);
  const toml::Plain config = toml::parse_plain(decode_utf8_drop_bom(read_file_bytes(path)));
  const toml::Plain* providers = config.find("model_providers");
  const toml::Plain* ours = providers ? providers->find(ZEPHRA_PROVIDER_NAME) : nullptr;
  ToolCheckTarget target;
  target.tool_name = "Codex";
  target.wire = WireApi::responses;
  target.base_url = plain_text(ours ? ours->find("base_url") : nullptr);
  target.key = plain_text(ours ? ours->find("experimental_bearer_token") : nullptr);
  // The model Codex uses: the root one, else the one of the selected profile.
  target.model = plain_text(config.find("model"));
  // With no root model, `profile = "work"` and a model "m1" in the table `profiles.work`, the
  // target gets "m1". With a root model "m2" this block is skipped and the profile is not looked
  // at. When no profile is selected the lookup is skipped and the model stays empty.
  if (target.model.empty()) {
    const toml::Plain* profiles = config.find("profiles");
    const std::string selected = plain_text(config.find("profile"));
    const toml::Plain* profile = profiles && !selected.empty() ? profiles->find(selected) : nullptr;
    target.model = plain_text(profile ? profile->find("model") : nullptr);
  }
  return target;
}

ToolCheckTarget claude_code_target() {
  const Json settings = _read_json_object(config_path_for(TOOL_CLAUDE_CODE));
  const Json& env = member_or_null(settings, "env");
  ToolCheckTarget target;
  target.tool_name = "Claude Code CLI";
  target.wire = WireApi::messages;
  target.base_url = text_member(env, "ANTHROPIC_BASE_URL");
  // Claude Code sends the token as a bearer credential; with only an API key
  // it sends that as x-api-key.
  target.key = text_member(env, "ANTHROPIC_AUTH_TOKEN");
  // The flag is set only when the API key is what filled `target.key`. With both members present
  // the token is used and the flag is left alone; with neither, the key stays empty and the flag
  // is false.
  if (target.key.empty()) {
    target.key = text_member(env, "ANTHROPIC_API_KEY");
    target.key_as_x_api_key = !target.key.empty();
  }
  // The environment's model wins over the settings' own, as in Claude Code.
  target.model = text_member(env, "ANTHROPIC_MODEL");
  if (target.model.empty()) target.model = text_member(settings, "model");
  return target;
}

ToolCheckTarget claude_desktop_target() {
  const fs::path library = config_library();
  // Held in a named local because `applied` is a reference that is read again two lines below.
  const Json meta = _read_meta(library);
  const Json& applied = member_or_null(meta, "appliedId");
  Json profile = Json::object();
  // The id becomes part of a file path, so it is used only after is_profile_id accepts it.
  // Otherwise `profile` stays an empty object and the base URL, key and model all come out empty.
  if (is_profile_id(applied)) profile = _read_json_object(profile_path(library, applied.get<std::string>()));
  ToolCheckTarget target;
  target.tool_name = "Claude Desktop";
  target.wire = WireApi::messages;
  target.base_url = text_member(profile, "inferenceGatewayBaseUrl");
  target.key = text_member(profile, "inferenceGatewayApiKey");
  const Json& models = member_or_null(profile, "inferenceModels");
  // Only the first entry counts, and it may be an object or a bare string: [{"name": "a"}, "b"]
  // and ["a", "b"] both give "a". A first entry of another type, such as 7, gives an empty model
  // even if a string follows it.
  if (models.is_array() && !models.empty()) {
    const Json& first = models.front();
    target.model =
        first.is_object() ? text_member(first, "name") : (first.is_string() ? first.get<std::string>() : "");
  }
  return target;
}

}  // namespace

Json test_connection(std::string_view tool) {
  if (!is_supported_tool(tool)) throw ZephraEngineError(std::string(UNKNOWN_TOOL_TEXT));
  const Json status = connection_status(tool);
  if (member_or_null(status, "mode") != "api")
    throw Coded<ZephraEngineError>("not_connected",
                                   std::string("O ") + display_tool(tool) +
                                       " não está conectado ao gateway Zephra Ondara; não há o "
                                       "que testar. Conecte-o primeiro.");
  // A configuration the tool itself would refuse cannot pass a test of it.
  if (member_or_null(status, "needs_repair") == true) {
    const auto reason = repair_reason(tool);
    throw Coded<ZephraEngineError>(
        "refused", std::string("O ") + display_tool(tool) + " precisa de reparo" +
                       (reason ? ": " + *reason : std::string()) +
                       ". O teste não foi feito e nada foi enviado; conecte-o de novo ao gateway para refazer a "
                       "configuração.");
  }
  // The tool was checked at the top, so the last branch can only be Claude Desktop.
  const ToolCheckTarget target = tool == TOOL_CODEX         ? codex_target()
                                 : tool == TOOL_CLAUDE_CODE ? claude_code_target()
                                                            : claude_desktop_target();
  Json result = Json::object();
  result["tool"] = std::string(tool);
  const Json answer = check_tool_connection(target);
  // Copied after "tool" is set, so a member of that name in the answer would replace it.
  for (const auto& [name, value] : answer.items()) result[name] = value;
  return result;
}

}  // namespace zephra
