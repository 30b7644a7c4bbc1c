#include "core/files.h"

#include <system_error>

#include "core/errors.h"
#include "core/temporaries.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;

bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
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

std::string write_lock_unavailable_text(const fs::path& path) {
  return "O arquivo de trava " + native_path_text(path) +
         ", que impede duas alterações ao mesmo tempo, não pôde ser aberto: há uma pasta ou outro item no lugar "
         "dele, ou falta acesso à pasta. Nada foi alterado; remova esse item ou corrija o acesso e tente de novo.";
}

std::string read_only_text(const fs::path& path) {
  return "O arquivo " + native_path_text(path) +
         " está marcado como somente leitura e não foi alterado. Se quiser que o Zephra Ondara o altere, tire "
         "essa marcação e tente de novo.";
}

bool file_is_present(const fs::path& path) {
  const fs::path target = write_target(path);
  sweep_stale_temporaries(target.parent_path());
  std::error_code ec;
  const bool exists = platform::is_present(target, ec);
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
  const std::string bytes = read_file_bytes(source, MAX_BACKUP_BYTES, path);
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
  // Under the user's write lock no other write of ours runs: every leftover
  // older than this write whose writer is gone is stale.
  remove_temporaries_of_gone_writers(folder.empty() ? fs::path(".") : folder, started, started);

  std::optional<unsigned> final_mode = mode;
  std::error_code ec;
  if (fs::exists(target, ec)) {
    // The rename would replace it all the same: a file the user locked is
    // refused by name instead.
    if (platform::is_read_only(target)) throw ZephraEngineError(read_only_text(path));
    // Keep what the owner had; group and other lose access while the file
    // may hold the key.
    if (!final_mode)
      if (auto old = platform::file_mode(target)) final_mode = *old & 0700u;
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
