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

// {"folder", "backups": [{"id", "file", "path", "target_path", "saved_at",
// "saved_at_text", "size", "mode", "provider"}]}, newest first by the time the
// copy was made (the number in its name). "mode"/"provider" are null for a
// catalog or a file that cannot be read.
Json list_backups(std::string_view tool);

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
