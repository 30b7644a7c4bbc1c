#pragma once
// Returns to the vendor account: the values a tool had before its first
// connection are put back. A tool on another provider is never touched; a
// tool already on its account is left alone (except a Codex file that still
// holds the retired "zephra" profile, which is repaired).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zephra {

inline constexpr std::string_view CLAUDE_TERMINAL_OTHER_PROVIDER_TEXT =
    "Outro provedor está ativo no Claude terminal. Ele foi preservado. Desative essa conexão antes de voltar à "
    "conta.";
inline constexpr std::string_view CODEX_OTHER_PROVIDER_TEXT =
    "Outro provedor está ativo no Codex. Ele foi preservado. Desative essa conexão antes de voltar à conta.";
inline constexpr std::string_view CODEX_RESTORE_FAILED_TEXT =
    "Não foi possível restaurar o provedor da conta. O arquivo foi preservado.";

// The "notice" of a return that could not give back values of the user's
// own: the protected record was unreadable, or it holds no account values
// (the tool was first connected from another provider). `removed` names what
// was taken out of the file ("model_provider", "[model_providers.zephra]"...).
enum class ReturnNotice {
  none,
  record_rebuilt_from_backup,    // unreadable; rebuilt, account values from a backup on the account
  record_rebuilt_from_file,      // unreadable; rebuilt from the file itself, already on the account
  record_rebuilt_without_backup, // unreadable; rebuilt, no account values anywhere
  record_unreadable,             // unreadable; no key of ours in the file to rebuild it with
  no_account_values,             // readable, but it never held account values
};
// `previous`: the other provider the record still keeps, if any.
std::string return_notice_text(ReturnNotice kind, const std::vector<std::string>& removed,
                               std::string_view tool, const std::optional<std::string>& previous);

// Both answer {"tool", "mode": "account", "config_path", "backup_path",
// "changed"}, and "notice" (return_notice_text) when the values put back were
// not the user's own account values from the record. Without account values
// only what is provably ours is removed: for Codex model_provider "zephra"
// with the model beside it, a catalog pointer to our catalog, our provider
// table and the retired profile; for Claude Code the eight env members and
// "model" of the file on the gateway.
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
