#include "core/files.h"

#include <system_error>

#include "core/errors.h"
#include "core/text.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

Json _read_json_object(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("read", path, ec);
    return Json::object();
  }
  const std::string bytes = read_file_bytes(path);
  Json value;
  try {
    value = parse_json(decode_text(bytes));
  } catch (const MalformedDataError&) {
    throw ZephraEngineError(std::string(MALFORMED_JSON_TEXT));
  }
  if (!value.is_object()) throw ZephraEngineError(std::string(NOT_AN_OBJECT_TEXT));
  return value;
}

std::optional<std::string> _backup(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("backup", path, ec);
    return std::nullopt;
  }
  fs::path target = path;
  target += std::string(BACKUP_MARKER) + std::to_string(platform::now_unix_nanoseconds());
  fs::copy_file(path, target, fs::copy_options::overwrite_existing);
  platform::copy_file_metadata(path, target);
  return native_path_text(target);
}

void _atomic_write(const fs::path& path, std::string_view content) {
  const fs::path folder = path.parent_path();
  if (!folder.empty()) fs::create_directories(folder);
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  const std::string base = "." + path.filename().string() + ".";

  fs::path temp;
  for (int attempt = 0;; ++attempt) {
    temp = dir / (base + platform::random_hex(8) + ".tmp");
    try {
      platform::write_new_file_synced(temp, content);
      break;
    } catch (const fs::filesystem_error& e) {
      // A clash with an existing name: the file was not ours, pick another.
      if (e.code() == std::errc::file_exists && attempt < 16) continue;
      std::error_code ignored;
      if (e.code() != std::errc::file_exists) fs::remove(temp, ignored);
      throw;
    }
  }
  try {
    platform::replace_file(temp, path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

void remove_file_if_exists(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("remove", path, ec);
}

}  // namespace zephra
