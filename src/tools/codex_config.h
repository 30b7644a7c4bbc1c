#pragma once
// Codex: config.toml gets a "zephra" model provider pointing at the gateway,
// the selected model and the path of our model catalog. The file is edited as
// a document: every comment, table and layout outside the keys we own stays.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "toml/table.h"

namespace zephra {

inline constexpr std::string_view CODEX_DEFAULT_MODEL = "gpt-6-astra[1m]";
inline constexpr std::string_view ZEPHRA_PROVIDER_DISPLAY_NAME = "Zephra Ondara Gateway";

inline constexpr std::string_view CODEX_TOML_INVALID_TEXT =
    "O arquivo TOML existente é inválido. Ele foi preservado; corrija a configuração antes de conectar.";
// CODEX_TOML_INVALID_TEXT with the place of the refusal when the parser gave
// one: "… é inválido (linha 3, coluna 7). Ele foi preservado; …".
std::string codex_toml_invalid_text(const std::exception& refusal);
inline constexpr std::string_view CODEX_PROVIDERS_INVALID_TEXT =
    "A tabela model_providers é inválida. O arquivo foi preservado.";
inline constexpr std::string_view CODEX_PROVIDER_ENTRY_INVALID_TEXT =
    "A configuração Zephra Ondara existente é inválida. O arquivo foi preservado.";
inline constexpr std::string_view CODEX_OTHER_PROFILE_TEXT =
    "Há outro perfil antigo selecionado no Codex. Migre esse perfil para um arquivo .config.toml antes de "
    "conectar. Sua configuração foi preservada.";
inline constexpr std::string_view CODEX_PROFILES_INVALID_TEXT =
    "A tabela de perfis do Codex está inválida. O arquivo foi preservado.";
inline constexpr std::string_view CODEX_LEGACY_PROFILE_INVALID_TEXT =
    "O perfil antigo Zephra está inválido. O arquivo foi preservado.";

// Retires the old form of the gateway connection, a profile "zephra" selected
// by the root key `profile`: when selected, its settings are merged into the
// root (tables key by key; `profile`/`profiles` never copied) and `profile` is
// removed; the profile is removed in every case, and `profiles` too when it
// ends up empty. Checks everything before changing anything. Returns whether
// the old form was there (selected, or a "zephra" profile present).
bool remove_legacy_codex_profile(toml::Table& root);

// Validates key and model with the gateway, remembers the connection, writes
// the model catalog and then config.toml (backups first; the catalog is put
// back when the configuration cannot be written). Returns the details record:
//   {"ok", "tool", "provider", "model", "models_count", "config_path",
//    "backup_path", "repaired_legacy_profile"}
Json configure_codex(std::string_view api_key, std::string_view selected_model = CODEX_DEFAULT_MODEL);

// The writing steps of configure_codex: backs up both files, writes the
// catalog, then the configuration. When the configuration cannot be written
// the catalog gets its earlier content back (or is removed when there was
// none) and the failure is rethrown. Returns the configuration's backup path.
std::optional<std::string> write_catalog_then_config(const std::filesystem::path& config_path,
                                                     std::string_view content,
                                                     const std::filesystem::path& catalog_path,
                                                     std::string_view catalog_text);

}  // namespace zephra
