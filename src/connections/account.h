#pragma once
// Returns to the vendor account: the values a tool had before its first
// connection are put back. A tool on another provider is never touched; a
// tool already on its account is left alone (except a Codex file that still
// holds the retired "zephra" profile, which is repaired).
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

// Both answer {"tool", "mode": "account", "config_path", "backup_path", "changed"}.
Json disconnect_claude_code();
Json disconnect_codex();

}  // namespace zephra
