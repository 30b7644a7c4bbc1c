#pragma once
// The protected connection store: one record per tool (key, model and the
// tool's values from before its first connection), sealed for the current
// user and kept in LOCALAPPDATA/Zephra/connections/TOOL.json as an envelope
// {"version": 1, "protected": "<Base64 of the sealed record>"}.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zephra {

inline constexpr std::string_view NO_LOCAL_FOLDER_TEXT =
    "Não foi possível localizar a pasta local do Windows.";
inline constexpr std::string_view UNKNOWN_TOOL_TEXT = "Ferramenta desconhecida.";
inline constexpr std::string_view PROTECTED_STORE_NEEDS_WINDOWS_TEXT =
    "O armazenamento protegido de conexões requer Windows.";
inline constexpr std::string_view PROTECTION_REFUSED_TEXT =
    "O Windows não permitiu acessar a conexão protegida. Informe a chave novamente neste usuário.";
// The refusal text of this platform: PROTECTION_REFUSED_TEXT on Windows; on
// POSIX a text naming the local key file that seals the records, and the way
// out (connecting again with the key makes a new record).
std::string protection_refused_text();

// The text of a local key file (POSIX) that may not be read: names the file;
// nothing is sealed or opened with another key meanwhile.
std::string user_key_unreadable_text(const std::filesystem::path& key_file);

// The text of a record that is damaged (empty, cut short, not the sealed
// record of its tool): names the record file and the way out.
std::string invalid_record_text(const std::filesystem::path& record);

// LOCALAPPDATA/Zephra/connections. Creates nothing.
std::filesystem::path state_directory();

// Seals (decrypt = false) or opens (decrypt = true) bytes for the current
// user. Any refusal is a ZephraEngineError with protection_refused_text().
std::string _crypt(std::string_view payload, bool decrypt = false);

// The record file of `tool`; an unknown tool fails before LOCALAPPDATA is read.
std::filesystem::path _state_path(std::string_view tool);

// The tool's record, or the empty object when it has none (nothing is created).
// A damaged envelope (not JSON, not an object, not the sealed record of this
// tool) gives invalid_record_text, which names the record, never the texts of
// the tools' configuration files.
Json read_state(std::string_view tool);

// Seals `data` and replaces the tool's record file, after a backup of the old
// envelope. Sealing comes first: a refusal leaves the old record untouched.
// An old envelope we may not read (so not copy) is kept, untouched, under the
// name of its backup. The folders made for the records are owner-only
// whatever the umask.
void _save_state(std::string_view tool, const Json& data);

}  // namespace zephra
