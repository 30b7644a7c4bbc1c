#pragma once
// Reading files as text: UTF-8, one optional byte-order mark, CR LF and lone
// CR read as LF. Invalid UTF-8 is refused.
#include <filesystem>
#include <string>
#include <string_view>

namespace zephra {

bool is_valid_utf8(std::string_view bytes);

// Drops one leading BOM and turns CR LF and lone CR into LF; invalid UTF-8
// throws MalformedDataError.
std::string decode_text(std::string_view bytes);
// Like decode_text but only drops one leading BOM (no line-end translation).
std::string decode_utf8_drop_bom(std::string_view bytes);

// The file's bytes; file-system errors (missing file, a folder, permission
// denied) are thrown as std::filesystem::filesystem_error.
std::string read_file_bytes(const std::filesystem::path& path);
std::string read_text_file(const std::filesystem::path& path);

// A path as text in the platform's native form (UTF-8).
std::string native_path_text(const std::filesystem::path& path);

}  // namespace zephra
