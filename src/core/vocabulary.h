#pragma once
// The words the whole program shares: tool ids, gateway URL recognition, the
// key format and where each tool keeps its configuration.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zephra {

using ToolId = std::string;

inline constexpr std::string_view TOOL_CODEX = "codex";
inline constexpr std::string_view TOOL_CLAUDE_DESKTOP = "claude-desktop";
inline constexpr std::string_view TOOL_CLAUDE_CODE = "claude-code";
inline constexpr std::array<std::string_view, 3> SUPPORTED_TOOLS = {TOOL_CODEX, TOOL_CLAUDE_DESKTOP,
                                                                     TOOL_CLAUDE_CODE};

// Inline so that code needing only the tool ids links without ICU (the
// Windows cross build of the seams).
inline constexpr bool is_supported_tool(std::string_view tool) {
  for (auto t : SUPPORTED_TOOLS)
    if (t == tool) return true;
  return false;
}

inline constexpr std::string_view UNSUPPORTED_TOOL_TEXT =
    "Ferramenta não suportada. Escolha Claude Desktop, Claude Code CLI ou Codex.";
inline constexpr std::string_view INVALID_KEY_FORMAT_TEXT =
    "Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.";
inline constexpr std::string_view NO_LOCAL_USER_FOLDER_TEXT =
    "Não foi possível localizar a pasta local do usuário Windows.";

// True when `url` is text naming a known gateway root or API root, after all
// trailing "/" are removed. Exact and case-sensitive.
bool is_zephra_url(const Json& url);
bool is_zephra_url(std::string_view url);

// Trims Unicode white space and checks the key format; InvalidKeyError otherwise.
std::string normalize_key(const Json& api_key);
std::string normalize_key(std::string_view api_key);

// Removes every trailing "/".
std::string strip_trailing_slashes(std::string_view text);

std::string get_codex_home();
std::filesystem::path get_claude_home();
std::filesystem::path config_library();
std::filesystem::path config_path_for(std::string_view tool);

}  // namespace zephra
