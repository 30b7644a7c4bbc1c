#pragma once
// File-system steps that differ between Windows and POSIX: exclusive creation
// with a flush to the storage device, atomic replacement, metadata copies.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zephra::platform {

// Creates `path` as a new file (an existing file is never opened: fails with
// errc::file_exists), owner-only on POSIX, writes `content` unchanged, flushes
// it to the storage device and closes it. On any failure after creation the
// file is left for the caller to delete.
void write_new_file_synced(const std::filesystem::path& path, std::string_view content);

// A file that read_regular_file will not read: not a regular file (a FIFO, a
// device, a socket) or larger than the cap. Nothing of it has been read.
struct FileRefused : std::runtime_error {
  enum class Why { NotRegular, TooLarge };
  FileRefused(Why why, const char* what) : std::runtime_error(what), why(why) {}
  Why why;
};

// The bytes of a regular file of at most `max_bytes`. The kind and size are
// checked on the opened file before anything is read, and the read stops past
// the cap, so a FIFO, a device or a huge file never blocks or fills memory.
// A folder and other OS failures are std::filesystem::filesystem_error.
std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Renames `from` onto `to`, replacing `to` in one atomic step.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies modification and access times (full resolution) and permission
// attributes (POSIX mode bits; Windows read-only attribute) from `from` to `to`.
void copy_file_metadata(const std::filesystem::path& from, const std::filesystem::path& to);

// POSIX permission bits of `path` (following links); nothing on Windows,
// where files carry no such bits.
std::optional<unsigned> file_mode(const std::filesystem::path& path);
// Sets the POSIX permission bits exactly (the umask does not apply); a no-op
// on Windows.
void set_file_mode(const std::filesystem::path& path, unsigned mode);

// Creates `folder` (its parents as usual) owner-only whatever the umask, when
// it does not exist; an existing folder is left as it is.
void create_private_directory(const std::filesystem::path& folder);

// Whether the file (following links) is marked read-only by its owner: no
// write permission bit at all on POSIX, the read-only attribute on Windows.
bool is_read_only(const std::filesystem::path& path);

// Whether anything is at `path` (following links), as std::filesystem::exists
// answers, except that on Windows a device name ("nul" in any folder), which
// the C++ library takes for nothing, is something: it is then refused as a
// file that is not a regular one instead of being written over.
bool is_present(const std::filesystem::path& path, std::error_code& ec);

// This process's id. Temporary file names carry it, so that a later run can
// tell the leftovers of a killed writer from a write still under way.
unsigned long current_process_id();
// False only when no process with this id runs now. A live process that got
// the id later answers true too, so a leftover is only ever kept too long,
// never taken from a writer.
bool process_may_be_running(unsigned long pid);

// Nanoseconds since 1970-01-01 UTC, from the wall clock.
long long now_unix_nanoseconds();

// Modification time of `path` in nanoseconds since the epoch (full resolution).
long long modification_time_ns(const std::filesystem::path& path);
void set_modification_time_ns(const std::filesystem::path& path, long long ns);

// Cryptographically strong random bytes.
std::string random_bytes(std::size_t count);
std::string random_hex(std::size_t bytes);

}  // namespace zephra::platform
