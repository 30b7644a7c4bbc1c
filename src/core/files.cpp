#include "core/files.h"

#include <system_error>

#include "core/errors.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

// Backups copy whatever the configuration holds; the cap only keeps a device
// or a runaway file from being copied without end.
constexpr std::uintmax_t kMaxBackupBytes = 256u * 1024 * 1024;
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kTempRandomHex = 16;

bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// ".NAME." + 16 hex digits + ".tmp": the names our own writes give their
// temporary files.
bool is_our_temporary_name(const std::string& name) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() < 1 + 1 + 1 + kTempRandomHex + suffix.size() || name[0] != '.' || !name.ends_with(suffix))
    return false;
  const std::size_t hex_end = name.size() - suffix.size();
  const std::size_t hex_begin = hex_end - kTempRandomHex;
  if (name[hex_begin - 1] != '.') return false;
  for (std::size_t i = hex_begin; i < hex_end; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A write killed half-way cannot delete its temporary file, and that file may
// hold the key: the next write in the folder removes such leftovers. Only our
// own names, only regular files, only those last changed before this write
// began. Failures here never stop the write.
void remove_stale_temporaries(const fs::path& folder, long long started_ns) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& entry = it->path();
    if (!is_our_temporary_name(platform::path_to_utf8(entry.filename()))) continue;
    std::error_code kind_ec;
    if (!fs::is_regular_file(fs::symlink_status(entry, kind_ec)) || kind_ec) continue;
    try {
      if (platform::modification_time_ns(entry) >= started_ns) continue;
    } catch (const std::exception&) {
      continue;
    }
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

fs::path temporary_beside(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  return folder / ("." + platform::path_to_utf8(file.filename()) + "." +
                   platform::random_hex(kTempRandomHex / 2) + ".tmp");
}

// Creates a new temporary file beside `file` holding `content`, flushed.
fs::path write_temporary(const fs::path& file, std::string_view content) {
  for (int attempt = 0;; ++attempt) {
    const fs::path temp = temporary_beside(file);
    try {
      platform::write_new_file_synced(temp, content);
      return temp;
    } catch (const fs::filesystem_error& e) {
      // A clash with an existing name: the file was not ours, pick another.
      if (e.code() == std::errc::file_exists && attempt < 16) continue;
      std::error_code ignored;
      if (e.code() != std::errc::file_exists) fs::remove(temp, ignored);
      throw;
    }
  }
}

// Renames the temporary file onto `to` after `prepare`; the temporary file is
// gone afterwards whatever happens.
template <typename Prepare>
void publish(const fs::path& temp, const fs::path& to, Prepare prepare) {
  try {
    prepare();
    platform::replace_file(temp, to);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

}  // namespace

std::string dangling_link_text(const fs::path& link, const fs::path& target) {
  return "O arquivo " + native_path_text(link) + " é um link para " +
         native_path_text(target.lexically_normal()) +
         ", que não existe. Nada foi alterado; corrija ou remova o link e tente de novo.";
}

fs::path write_target(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (ec) {
      if (!is_not_found(ec)) throw fs::filesystem_error("resolve", current, ec);
      if (hops > 0) throw ZephraEngineError(dangling_link_text(path, current));
      return current;
    }
    if (status.type() == fs::file_type::not_found) {
      if (hops > 0) throw ZephraEngineError(dangling_link_text(path, current));
      return current;
    }
    if (!fs::is_symlink(status)) {
      if (hops == 0) return current;
      // Relative links leave "a/../b" behind; the file's own full path is
      // what the backups and the texts name.
      std::error_code canonical_ec;
      fs::path real = fs::canonical(current, canonical_ec);
      return canonical_ec ? current : real;
    }
    if (hops >= kMaxLinkHops)
      throw ZephraEngineError(link_loop_text(path));
    const fs::path next = fs::read_symlink(current);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

bool file_is_present(const fs::path& path) {
  const fs::path target = write_target(path);
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  if (ec && !is_not_found(ec)) throw fs::filesystem_error("read", path, ec);
  return exists;
}

Json _read_json_object(const fs::path& path) {
  if (!file_is_present(path)) return Json::object();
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
  if (!file_is_present(path)) return std::nullopt;
  const fs::path source = write_target(path);
  fs::path backup = source;
  backup += std::string(BACKUP_MARKER) + std::to_string(platform::now_unix_nanoseconds());
  const std::string bytes = read_file_bytes(source, kMaxBackupBytes, path);
  // Written whole under a temporary name first: a backup that exists is
  // complete, so an interrupted run never leaves an empty one behind.
  const fs::path temp = write_temporary(backup, bytes);
  publish(temp, backup, [&] { platform::copy_file_metadata(source, temp); });
  return native_path_text(backup);
}

void _atomic_write(const fs::path& path, std::string_view content, std::optional<unsigned> mode) {
  const long long started = platform::now_unix_nanoseconds();
  const fs::path target = write_target(path);
  const fs::path folder = target.parent_path();
  if (!folder.empty()) fs::create_directories(folder);
  remove_stale_temporaries(folder.empty() ? fs::path(".") : folder, started);

  std::optional<unsigned> final_mode = mode;
  if (!final_mode) {
    std::error_code ec;
    if (fs::exists(target, ec)) {
      // Keep what the owner had; group and other lose access while the file
      // may hold the key.
      if (auto old = platform::file_mode(target)) final_mode = *old & 0700u;
    }
  }
  const fs::path temp = write_temporary(target, content);
  publish(temp, target, [&] {
    if (final_mode) platform::set_file_mode(temp, *final_mode);
  });
}

void remove_file_if_exists(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("remove", path, ec);
}

}  // namespace zephra
