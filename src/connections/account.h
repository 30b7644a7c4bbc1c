#pragma once
// Returns to the vendor account: the values a tool had before its first
// connection are put back. A tool on another provider is never touched; a
// tool already on its account is left alone (except a Codex file that still
// holds the retired "zephra" profile, which is repaired).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zephra {

inline constexpr std::string_view CLAUDE_TERMINAL_OTHER_PROVIDER_TEXT =
    "Outro provedor está ativo no Claude terminal. Ele foi preservado. Desative essa conexão antes de voltar à "
    "conta.";
inline constexpr std::string_view CODEX_OTHER_PROVIDER_TEXT =
    "Outro provedor está ativo no Codex. Ele foi preservado. Desative essa conexão antes de voltar à conta.";
inline constexpr std::string_view CODEX_RESTORE_FAILED_TEXT =
    "Não foi possível restaurar o provedor da conta. O arquivo foi preservado.";

// Told after a return that found the protected record unreadable: it counted
// as missing, so the tool was not left on the gateway.
inline constexpr std::string_view RECORD_REBUILT_TEXT =
    "O registro protegido desta conexão estava ilegível e foi refeito: os valores anteriores vieram do backup mais "
    "recente do arquivo sem o gateway. O registro antigo foi guardado como cópia ao lado do novo.";
// The same, when the file had no backup off the gateway to take the values
// from: the gateway's settings were removed and nothing else was put back.
inline constexpr std::string_view RECORD_REBUILT_WITHOUT_BACKUP_TEXT =
    "O registro protegido desta conexão estava ilegível e foi refeito. Não havia backup do arquivo sem o gateway: "
    "as configurações do gateway foram removidas e o resto do arquivo foi preservado. O registro antigo foi "
    "guardado como cópia ao lado do novo.";
inline constexpr std::string_view RECORD_UNREADABLE_TEXT =
    "O registro protegido desta conexão estava ilegível e não havia chave Zephra no arquivo para refazê-lo: as "
    "configurações do gateway foram removidas e o resto do arquivo foi preservado. O registro antigo também foi "
    "preservado.";

// Both answer {"tool", "mode": "account", "config_path", "backup_path",
// "changed"}, and "notice" (RECORD_REBUILT_TEXT, RECORD_REBUILT_WITHOUT_BACKUP_TEXT
// or RECORD_UNREADABLE_TEXT)
// when the protected record could not be read and counted as missing.
Json disconnect_claude_code();
Json disconnect_codex();

// A Claude Code settings file with its "env" object apart (empty when the
// file has none); an "env" that is not an object is refused with its text.
struct ClaudeSettings {
  Json settings;
  Json env;
};
ClaudeSettings read_claude_settings(const std::filesystem::path& path);

// Puts the slots back (root members, then env members), drops an emptied
// "env", then backs the file up and rewrites it with the user's own file
// mode: every way back to the user's own setup ends here. The backup's path.
std::optional<std::string> write_restored_claude_settings(const std::filesystem::path& path, ClaudeSettings file,
                                                         const Json& root_slots, const Json& env_slots);

}  // namespace zephra
