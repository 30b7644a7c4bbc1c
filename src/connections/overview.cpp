/*
 * Extends the object returned by connection_status in place: availability first, then the members
 * from previous_provider_members, which needs both the mode found in the status and the provider
 * read from the tool's configuration. An exception from connection_status reaches the caller,
 * while a standard exception from current_provider only leaves the provider name empty.
 */
#include "connections/overview.h"

#include <filesystem>

#include "connections/previous.h"
#include "connections/providers.h"
#include "connections/status.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "desktop/desktop_host.h"
#include "desktop/library.h"
#include "desktop/process_control.h"
#include "toml/plain.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

std::string current_provider(std::string_view tool) {
  if (tool == TOOL_CODEX) {
    const fs::path path = config_path_for(TOOL_CODEX);
    std::error_code ec;
    // Without a config file there is no provider setting to read, so the vendor's own name is the
    // answer. This also avoids an exception from reading a file that does not exist.
    if (!fs::exists(path, ec)) return "openai";
    return codex_provider(toml::parse_plain(read_text_file(path))).provider;
  }
  if (tool == TOOL_CLAUDE_CODE) {
    // No view means that the settings name no provider that can be told; the empty string is then
    // treated like a failed read.
    const auto view = claude_code_provider(_read_json_object(config_path_for(TOOL_CLAUDE_CODE)));
    return view ? view->provider : std::string();
  }
  const fs::path library = config_library();
  const Json& applied = member_or_null(_read_meta(library), "appliedId");
  if (!is_profile_id(applied)) return "anthropic";
  return desktop_profile_provider(_read_json_object(profile_path(library, applied.get<std::string>())))
      .provider;
}

}  // namespace

std::optional<std::string> tool_unavailable_reason(std::string_view tool) {
#ifndef _WIN32
  if (tool == TOOL_CLAUDE_DESKTOP && !desktop_options().allow_without_windows)
    return std::string(WINDOWS_ONLY_TEXT);
#else
  (void)tool;
#endif
  return std::nullopt;
}

Json connection_overview(std::string_view tool) {
  Json status = connection_status(tool);
  const auto reason = tool_unavailable_reason(tool);
  status["available"] = !reason.has_value();
  if (reason) status["unavailable_reason"] = *reason;
  std::string provider;
  try {
    provider = current_provider(tool);
  } catch (const std::exception&) {
    // The status itself was read; a name we cannot give is left empty.
  }
  // A mode that is not a string becomes empty. It then differs from "other", so
  // previous_provider_members gives no replacement warning.
  const std::string mode =
      member_or_null(status, "mode").is_string() ? status["mode"].get<std::string>() : "";
  const Json members = previous_provider_members(tool, mode, provider);
  for (const auto& [name, value] : members.items()) status[name] = value;
  return status;
}

}  // namespace zephra
