#pragma once
// The three primitives every configuration file passes through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zephra {

inline constexpr std::string_view MALFORMED_JSON_TEXT =
    "A configuração existente contém JSON inválido. Corrija esse arquivo antes de conectar; ele foi preservado.";
inline constexpr std::string_view NOT_AN_OBJECT_TEXT =
    "A configuração existente deve ser um objeto JSON. O arquivo foi preservado.";
inline constexpr std::string_view BACKUP_MARKER = ".bak-zephra-";

// Reads a JSON object; a missing file is an empty object. Malformed text and
// non-objects are ZephraEngineErrors; file-system errors pass through.
Json _read_json_object(const std::filesystem::path& path);

// Copies the file beside itself as NAME.bak-zephra-NANOSECONDS, keeping its
// times and permissions. Returns the backup's path, or nothing without a file.
std::optional<std::string> _backup(const std::filesystem::path& path);

// Replaces the file's content in one atomic step (temporary file beside it,
// flushed to the device, renamed). Missing folders are created. On failure
// the destination is untouched and no temporary file remains.
void _atomic_write(const std::filesystem::path& path, std::string_view content);

// Deletes a file; a file that is already gone is no error.
void remove_file_if_exists(const std::filesystem::path& path);

}  // namespace zephra
