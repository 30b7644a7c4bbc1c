#pragma once
// The three primitives every configuration file passes through.
//
// A configuration that is a symbolic link (a dotfile kept elsewhere) is
// written through to the file the link finally names: the temporary file and
// the backups sit beside that real file, the rename happens there, and the
// link stays a link. A link whose target does not exist is refused.
#include <cstdint>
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
// Backups copy whatever the file holds; the cap only keeps a device or a
// runaway file from being copied without end.
inline constexpr std::uintmax_t MAX_BACKUP_BYTES = 256u * 1024 * 1024;

// The text for a link whose target is missing ({link} and {target} native).
std::string dangling_link_text(const std::filesystem::path& link, const std::filesystem::path& target);

// The file that `path` finally names, following symbolic links (relative
// ones from the link's folder). A path that is not a link, or does not exist,
// is its own target. A link chain ending at nothing is a ZephraEngineError
// (dangling_link_text), and so is a loop (link_loop_text).
std::filesystem::path write_target(const std::filesystem::path& path);

// Whether a file is there to read: false when nothing is at `path`; a link
// whose target is missing is refused (dangling_link_text); other file-system
// errors pass through. Sweeps the folder's stale temporary files
// (core/temporaries.h) on the way.
bool file_is_present(const std::filesystem::path& path);

// Reads a JSON object; a missing file is an empty object. Malformed text and
// non-objects are ZephraEngineErrors; file-system errors pass through.
Json _read_json_object(const std::filesystem::path& path);

// Copies the file beside itself as NAME.bak-zephra-NANOSECONDS, keeping its
// times and permissions. The copy is written under a temporary name, flushed
// to the device and then renamed, so a backup is never empty or partial.
// Returns the backup's path, or nothing without a file.
std::optional<std::string> _backup(const std::filesystem::path& path);

// Replaces the file's content in one atomic step (temporary file beside it,
// flushed to the device, renamed). Missing folders are created. On failure
// the destination is untouched and no temporary file remains. Temporary files
// of our own left in that folder by an earlier, interrupted write (older than
// this one, their writer gone) are removed first. A file marked read-only is
// refused (read_only_text) and left as it is.
//
// Permissions: `mode` when given (POSIX bits, set exactly); otherwise the old
// file's owner bits with group and other bits off, since what we write may
// hold the access key; owner-only for a new file.
void _atomic_write(const std::filesystem::path& path, std::string_view content,
                   std::optional<unsigned> mode = std::nullopt);

// The refusal of a writing operation whose cross-process lock file (`path`)
// cannot be used: nothing is written unlocked.
std::string write_lock_unavailable_text(const std::filesystem::path& path);

// The refusal of a file marked read-only ({path} native).
std::string read_only_text(const std::filesystem::path& path);

// Deletes a file; a file that is already gone is no error.
void remove_file_if_exists(const std::filesystem::path& path);

}  // namespace zephra
