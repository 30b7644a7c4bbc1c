#pragma once
// Reading files as text: UTF-8, one optional byte-order mark, CR LF and lone
// CR read as LF. Invalid UTF-8 is refused.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zephra {

// Configuration files and records are small; anything larger is refused
// before it is read.
inline constexpr std::uintmax_t MAX_CONFIG_FILE_BYTES = 4u * 1024 * 1024;

// The texts of a file that is not read ({path} is the file's native path).
std::string file_too_large_text(const std::filesystem::path& path);
std::string not_a_regular_file_text(const std::filesystem::path& path);
// A folder where the file should be; a symbolic link that leads back to
// itself ({path} is the link).
std::string folder_in_place_text(const std::filesystem::path& path);
std::string link_loop_text(const std::filesystem::path& path);
// A file the system does not let us read (permission refused).
std::string unreadable_file_text(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view bytes);

// A character that could drive a terminal or reorder what is shown: C0
// controls, DEL, C1 controls and the bidirectional formatting characters
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
bool is_control_or_bidi(char32_t c);
// Whether UTF-8 text holds such a character; ill-formed sequences count too.
bool has_control_or_bidi(std::string_view utf8);
// The text without them; ill-formed sequences are dropped as well.
std::string without_control_or_bidi(std::string_view utf8);

// Drops one leading BOM and turns CR LF and lone CR into LF; invalid UTF-8
// and a second BOM right after the first throw MalformedDataError.
std::string decode_text(std::string_view bytes);
// Like decode_text but only drops one leading BOM (no line-end translation).
// A second BOM is refused here too.
std::string decode_utf8_drop_bom(std::string_view bytes);

// The file's bytes; a refused read is a ZephraEngineError naming the file
// (unreadable_file_text, code "permission"), other file-system errors (a
// missing file) are thrown as std::filesystem::filesystem_error. Only regular files
// of at most MAX_CONFIG_FILE_BYTES are read (links are followed): a FIFO, a
// device, a folder, a link loop or a larger file is a ZephraEngineError
// naming the file, checked before anything is read.
std::string read_file_bytes(const std::filesystem::path& path);
// The same with another size cap, for `path` read on behalf of `shown` (a
// link to it, say), which the refusal texts name.
std::string read_file_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes,
                            const std::filesystem::path& shown);
std::string read_text_file(const std::filesystem::path& path);

// A path as text in the platform's native form (UTF-8).
std::string native_path_text(const std::filesystem::path& path);

}  // namespace zephra
