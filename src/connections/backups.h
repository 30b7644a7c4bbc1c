#pragma once
// The backups this program left beside a tool's files (configuration, Codex
// catalog, Claude Desktop library index and profiles): listed newest first,
// compared with the current file, and put back.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zephra {

// The folder that holds the tool's files and their backups.
std::filesystem::path tool_folder(std::string_view tool);

// {"folder", "folders", "backups": [{"id", "file", "path", "target_path",
// "saved_at", "saved_at_text", "size", "mode", "provider"}], "kept",
// "ignored": [{"id", "reason"}]}: the backups newest first by the time the
// copy was made (the number in its name), "mode"/"provider" null for a
// catalog or a file that cannot be read; "kept" says which copies are kept
// (backups_kept_text); "ignored" lists what is named like a backup but is
// not one (a link, a folder, an empty file), which is never offered.
Json list_backups(std::string_view tool);

// Every write of a tool's file adds a copy of the file it replaced, and each
// may hold the access key: prune_backups keeps, per file, this many of the
// newest copies of ours...
inline constexpr std::size_t BACKUPS_KEPT_PER_FILE = 10;
// ...and, of a configuration file, also the newest one on the vendor account
// and the newest one on another provider (by modification time, as a return
// looks for them), each also without a gateway key in it. Copies named
// otherwise (renamed by hand) are never removed; Claude Desktop's library
// files keep every copy. The tool's record copies are kept to the newest
// BACKUPS_KEPT_PER_FILE. Failures leave the copies as they are.
void prune_backups(std::string_view tool);
// What `backups` says about the copies it keeps (pt-BR).
std::string backups_kept_text(std::string_view tool);

// The backup against the current file, line by line: {"id", "path",
// "target_path", "identical", "truncated", "lines": [{"op", "text"}]}, where
// "-" is a line only the current file has and "+" one the backup brings back.
// Access keys and other secrets are masked.
Json diff_backup(std::string_view tool, std::string_view id);

// Puts the backup back: the current file is backed up first, the write is
// atomic, the bytes are the backup's exactly. A configuration that is not on
// the gateway becomes the record's values of its kind (the user's own
// account setup, or the previous provider's). Gives {"tool", "id",
// "restored_path", "backup_path", "changed", "recaptured"}, and
// "recaptured_for" ("account" or "previous") when recaptured.
Json restore_backup(std::string_view tool, std::string_view id);

// Lines of the LCS diff (exposed for tests): ops "=", "-" (only in `from`),
// "+" (only in `to`). Past `max_cells` of work, the whole of `from` is
// removed and the whole of `to` added.
struct DiffLine {
  char op;
  std::string text;
};
std::vector<DiffLine> line_diff(const std::vector<std::string>& from, const std::vector<std::string>& to,
                                std::size_t max_cells = 4'000'000);

// A line with access keys and the values of secret-looking members masked.
std::string mask_secrets(std::string_view line);

}  // namespace zephra
