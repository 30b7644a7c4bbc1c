/*
 * Names temporary files after the process writing them, and later uses that id to tell abandoned
 * files from those still in use. The sweep limits how often a folder is visited and chooses two
 * cutoff times; the removal then parses the names in the folder and deletes matching files that
 * are old enough, provided a named writer is gone. The name builder and the parser must keep to
 * one format, or leftovers would go unrecognised.
 */
#include "core/temporaries.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/env.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRandomHex = 16;
constexpr long long kSecond = 1'000'000'000LL;
// A write takes milliseconds: a leftover this old whose writer is gone is
// never part of a write under way.
constexpr long long kLeftoverAge = 10 * kSecond;
// Leftovers without a writer's id are only known to be stale by age.
constexpr long long kUnnamedLeftoverAge = 600 * kSecond;
constexpr long long kSweepInterval = 5 * kSecond;

const long long g_process_started = platform::now_unix_nanoseconds();

bool is_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A process id written in decimal; nothing when it is not one (or does not
// fit an unsigned long, 32 bits on Windows).
std::optional<unsigned long> process_id(std::string_view text) {
  // Ten digits are enough for 4294967295 and keep the sum at or below 9999999999, so it cannot
  // overflow.
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  if (value > std::numeric_limits<unsigned long>::max()) return std::nullopt;
  return static_cast<unsigned long>(value);
}

struct OurTemporary {
  std::optional<unsigned long> writer;  // nothing: a name from before the id was written
};

// ".NAME.[PID-]HEX16.tmp" with a non-empty NAME.
std::optional<OurTemporary> our_temporary(const std::string& name) {
  constexpr std::string_view suffix = ".tmp";
  // The shortest match has 1 + 1 + 1 + 16 + 4 = 23 characters. That puts hex_begin at 3 or later,
  // so the indexes below stay in range.
  if (name.size() < 1 + 1 + 1 + kRandomHex + suffix.size() || name[0] != '.' || !name.ends_with(suffix))
    return std::nullopt;
  const std::size_t hex_end = name.size() - suffix.size();
  const std::size_t hex_begin = hex_end - kRandomHex;
  if (!is_hex(std::string_view(name).substr(hex_begin, kRandomHex))) return std::nullopt;
  if (name[hex_begin - 1] == '.') return OurTemporary{};
  if (name[hex_begin - 1] != '-') return std::nullopt;
  // In ".a.77-" followed by 16 digits and ".tmp", hex_begin is 6, the dot is at 2 and the id is
  // "77". Searching backwards lets NAME hold dots itself; a dot before 2 leaves no NAME.
  const std::size_t dot = name.rfind('.', hex_begin - 1);
  if (dot == std::string::npos || dot < 2) return std::nullopt;
  const auto writer = process_id(std::string_view(name).substr(dot + 1, hex_begin - 1 - dot - 1));
  if (!writer) return std::nullopt;
  return OurTemporary{writer};
}

}  // namespace

fs::path temporary_beside(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  return folder / ("." + platform::path_to_utf8(file.filename()) + "." +
                   std::to_string(platform::current_process_id()) + "-" + platform::random_hex(kRandomHex / 2) +
                   ".tmp");
}

void remove_temporaries_of_gone_writers(const fs::path& folder, long long written_before,
                                        long long unnamed_written_before) {
  const unsigned long self = platform::current_process_id();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& entry = it->path();
    const auto temporary = our_temporary(platform::path_to_utf8(entry.filename()));
    if (!temporary) continue;
    // Doubt keeps the file: an id that may be in use again, even by another program, counts as a
    // live writer.
    if (temporary->writer && (*temporary->writer == self || platform::process_may_be_running(*temporary->writer)))
      continue;
    std::error_code kind_ec;
    // symlink_status looks at the entry itself, so a link with a matching name is skipped, not
    // followed.
    if (!fs::is_regular_file(fs::symlink_status(entry, kind_ec)) || kind_ec) continue;
    try {
      const long long changed = platform::modification_time_ns(entry);
      if (changed >= (temporary->writer ? written_before : unnamed_written_before)) continue;
    } catch (const std::exception&) {
      continue;
    }
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

void sweep_stale_temporaries(const fs::path& folder) {
  static std::mutex mutex;
  static std::map<fs::path, long long> last_sweep;
  const long long now = platform::now_unix_nanoseconds();
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  {
    std::lock_guard<std::mutex> hold(mutex);
    // The time is recorded before the sweep starts, so other threads skip this folder meanwhile
    // and the lock need not be held during the file work.
    auto [it, first] = last_sweep.try_emplace(where, now);
    if (!first) {
      if (now - it->second < kSweepInterval) return;
      it->second = now;
    }
  }
  // The later time wins: a process started 3 seconds ago uses its start, one running for a minute
  // uses 10 seconds ago.
  remove_temporaries_of_gone_writers(where, std::max(g_process_started, now - kLeftoverAge),
                                     now - kUnnamedLeftoverAge);
}

}  // namespace zephra
