#pragma once
// File-system steps that differ between Windows and POSIX: exclusive creation
// with a flush to the storage device, atomic replacement, metadata copies.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zephra::platform {

// Creates `path` as a new file (an existing file is never opened: fails with
// errc::file_exists), owner-only on POSIX, writes `content` unchanged, flushes
// it to the storage device and closes it. On any failure after creation the
// file is left for the caller to delete.
void write_new_file_synced(const std::filesystem::path& path, std::string_view content);

// Renames `from` onto `to`, replacing `to` in one atomic step.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies modification and access times (full resolution) and permission
// attributes (POSIX mode bits; Windows read-only attribute) from `from` to `to`.
void copy_file_metadata(const std::filesystem::path& from, const std::filesystem::path& to);

// Nanoseconds since 1970-01-01 UTC, from the wall clock.
long long now_unix_nanoseconds();

// Modification time of `path` in nanoseconds since the epoch (full resolution).
long long modification_time_ns(const std::filesystem::path& path);
void set_modification_time_ns(const std::filesystem::path& path, long long ns);

// Cryptographically strong random bytes.
std::string random_bytes(std::size_t count);
std::string random_hex(std::size_t bytes);

}  // namespace zephra::platform
