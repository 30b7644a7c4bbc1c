#include "memory/backup_scan.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "core/files.h"
#include "core/icu_api.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

// Full lower-case mapping (root locale) of UTF-8 text; invalid sequences
// become U+FFFD so they can never match the ASCII prefix.
std::u16string lower_utf16(const std::string& utf8) {
  // ASCII without ICU (see core/icu_api.h).
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::u16string out(utf8.begin(), utf8.end());
    for (char16_t& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  icu_api().strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                               nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  icu_api().strFromUTF8WithSub(wide.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                               0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return u"\uFFFD";
  status = U_ZERO_ERROR;
  int32_t lower_length = icu_api().strToLower(nullptr, 0, wide.data(), length, "", &status);
  status = U_ZERO_ERROR;
  std::u16string lower(static_cast<std::size_t>(lower_length), u'\0');
  icu_api().strToLower(lower.data(), lower_length, wide.data(), length, "", &status);
  if (U_FAILURE(status)) return u"\uFFFD";
  return lower;
}

struct Entry {
  fs::path path;
  long long mtime;
};

}  // namespace

std::vector<fs::path> backups_newest_first(const fs::path& linked_config_path) {
  // A linked configuration keeps its backups beside the real file.
  fs::path config_path = linked_config_path;
  try {
    config_path = write_target(linked_config_path);
  } catch (const std::exception&) {
    // A link to nothing has no backups of its own beside it to find.
  }
  const fs::path folder = config_path.parent_path().empty() ? fs::path(".") : config_path.parent_path();
  const std::u16string prefix = lower_utf16(platform::path_to_utf8(config_path.filename()) + ".bak-zephra");

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return {};
    throw fs::filesystem_error("list backups", folder, ec);
  }
  std::vector<fs::path> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("list backups", folder, ec);
    const fs::path& entry = it->path();
    if (lower_utf16(platform::path_to_utf8(entry.filename())).starts_with(prefix)) names.push_back(entry);
  }
  if (ec) throw fs::filesystem_error("list backups", folder, ec);

  // All times first, so the order reflects one moment and no entry is opened
  // before the order is known. Only our kind of copy counts: a link (dangling
  // or not), a folder or an empty file named like a backup is passed over, and
  // so is an entry that went away meanwhile; none of them may trap a return.
  std::vector<Entry> entries;
  entries.reserve(names.size());
  for (auto& name : names) {
    std::error_code kind_ec;
    const fs::file_status status = fs::symlink_status(name, kind_ec);
    if (kind_ec || !fs::is_regular_file(status)) continue;
    const auto size = fs::file_size(name, kind_ec);
    if (kind_ec || size == 0) continue;
    try {
      entries.push_back({name, platform::modification_time_ns(name)});
    } catch (const fs::filesystem_error&) {
      continue;
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.path.filename() > b.path.filename();
  });
  std::vector<fs::path> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.path));
  return out;
}

}  // namespace zephra
