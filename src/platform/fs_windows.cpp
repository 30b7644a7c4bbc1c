/*
 * Carries out the same file-system steps through the Windows API, keeping the results and error
 * kinds that callers see on POSIX where the system allows it. Handle closes what the functions
 * open, also when they throw, and throw_last turns the last error into an exception. Times pass
 * through the two FILETIME helpers, which move between 100-nanosecond ticks since 1601 and
 * nanoseconds since 1970. Permission bits have no counterpart here, so file_mode reports nothing
 * and set_file_mode does nothing.
 */
#include <windows.h>
#include <bcrypt.h>

#include <system_error>

#include "platform/fs.h"

namespace zephra::platform {
namespace fs = std::filesystem;

namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr long long kEpochDelta = 116444736000000000LL;

// Call it right after the failed call, because later system calls may overwrite the last error.
[[noreturn]] void throw_last(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// Sole owner of a file handle. INVALID_HANDLE_VALUE means nothing to close, which is what
// CreateFileW returns on failure; copying is barred because two owners would close the same handle
// twice.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Closes early so that the caller can see a failure, which the destructor would swallow. The
  // member is cleared first, so the destructor does not close the handle again. Call it only while
  // a valid handle is held.
  bool close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

long long filetime_to_ns(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  // Shifts the epoch before scaling: 10 ticks past 1970 become 1000 nanoseconds. Earlier times
  // come out negative.
  return (static_cast<long long>(v.QuadPart) - kEpochDelta) * 100;
}

FILETIME ns_to_filetime(long long ns) {
  ULARGE_INTEGER v;
  // Anything below 100 nanoseconds is lost: 1050 becomes 10 ticks, which read back as 1000.
  v.QuadPart = static_cast<ULONGLONG>(ns / 100 + kEpochDelta);
  FILETIME ft;
  ft.dwLowDateTime = v.LowPart;
  ft.dwHighDateTime = v.HighPart;
  return ft;
}

}  // namespace

void write_new_file_synced(const fs::path& path, std::string_view content) {
  // CREATE_NEW never opens an existing file.
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) {
    // Translated to the portable code, so a caller can test for errc::file_exists as on POSIX.
    if (GetLastError() == ERROR_FILE_EXISTS)
      throw fs::filesystem_error("create", path, std::make_error_code(std::errc::file_exists));
    throw_last("create", path);
  }
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    // WriteFile takes a 32-bit count, so large content goes out in pieces of at most 1 GiB; 2.5
    // GiB needs at least three passes.
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h.get(), p, chunk, &written, nullptr)) throw_last("write", path);
    p += written;
    left -= written;
  }
  // Forces the written data out of the system's cache to the device before success is reported.
  if (!FlushFileBuffers(h.get())) throw_last("flush", path);
  if (!h.close()) throw_last("close", path);
}

std::string read_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
  // Folders are recognised before the open, since CreateFileW refuses them without the
  // backup-semantics flag and the error would not say that it is a folder. If the attributes can't
  // be had, the open below reports why.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw fs::filesystem_error("read", path, std::make_error_code(std::errc::is_a_directory));
  // Sharing everything lets other programs go on reading, writing, renaming or deleting the file
  // meanwhile, so its size may still change after the check.
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) throw_last("read", path);
  // Pipes, consoles and devices are not configuration files.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) throw FileRefused(FileRefused::Why::NotRegular, "not a regular file");
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h.get(), &size)) throw_last("read", path);
  if (static_cast<std::uintmax_t>(size.QuadPart) > max_bytes)
    throw FileRefused(FileRefused::Why::TooLarge, "file too large");
  // One byte more than the reported size, so that a file that has not grown reaches its end
  // without a larger buffer.
  std::string data(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (got > max_bytes) throw FileRefused(FileRefused::Why::TooLarge, "file too large");
      const std::uintmax_t grown = data.size() * 2;
      // Growth stops one byte past the cap: with a cap of 100, a full 61-byte buffer becomes 101
      // bytes. Filling that last byte is what shows the file to be too large.
      data.resize(static_cast<std::size_t>(grown < max_bytes + 1 ? grown : max_bytes + 1));
    }
    const std::size_t want = data.size() - got;
    DWORD read = 0;
    if (!ReadFile(h.get(), data.data() + got, want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want), &read,
                  nullptr))
      throw_last("read", path);
    // For a disk file, a successful read of zero bytes marks the end.
    if (read == 0) break;
    got += read;
  }
  // Also covers a file that ended exactly one byte past the cap, after the last growth check.
  if (got > max_bytes) throw FileRefused(FileRefused::Why::TooLarge, "file too large");
  data.resize(got);
  return data;
}

void replace_file(const fs::path& from, const fs::path& to) {
  // Write-through makes the call return only once the move has reached the disk, so no separate
  // folder flush follows.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw fs::filesystem_error("rename", from, to,
                               std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

void copy_file_metadata(const fs::path& from, const fs::path& to) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &data)) throw_last("stat", from);
  {
    Handle h(CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) throw_last("open", to);
    // The null leaves the target's creation time alone.
    if (!SetFileTime(h.get(), nullptr, &data.ftLastAccessTime, &data.ftLastWriteTime)) throw_last("settime", to);
  }
  // Only these three attributes are carried over. FILE_ATTRIBUTE_NORMAL is valid only by itself
  // and stands for having none, so it is used when the mask leaves zero.
  DWORD keep = data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  if (!SetFileAttributesW(to.c_str(), keep == 0 ? FILE_ATTRIBUTE_NORMAL : keep)) throw_last("setattr", to);
}

std::optional<unsigned> file_mode(const fs::path&) { return std::nullopt; }

void set_file_mode(const fs::path&, unsigned) {}

// The user's local data folder is already private to the user; new folders
// inherit its access list.
void create_private_directory(const fs::path& folder) { fs::create_directories(folder); }

bool is_read_only(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The invalid value has all bits set, so without this check a missing file would pass for
  // read-only.
  if (attributes == INVALID_FILE_ATTRIBUTES) throw_last("stat", path);
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool is_present(const fs::path& path, std::error_code& ec) {
  // Settles two cases at once: a found path gives true, and an error gives false with ec left set
  // for the caller. Only a plain not-found goes on to the attribute query.
  if (fs::exists(path, ec) || ec) return !ec;
  // The C runtime's stat finds no device; the system answers for its names.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

unsigned long current_process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

bool process_may_be_running(unsigned long pid) {
  if (pid == 0) return false;
  // SYNCHRONIZE is the right that the wait below needs.
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) {
    // No such process; any other refusal (access denied) means one runs.
    return GetLastError() != ERROR_INVALID_PARAMETER;
  }
  // A process that ended but whose handle someone still holds is not running.
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

long long now_unix_nanoseconds() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return filetime_to_ns(ft);
}

long long modification_time_ns(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) throw_last("stat", path);
  return filetime_to_ns(data.ftLastWriteTime);
}

void set_modification_time_ns(const fs::path& path, long long ns) {
  // Folders open only with the backup-semantics flag, as on POSIX they take times too.
  Handle h(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) throw_last("open", path);
  FILETIME ft = ns_to_filetime(ns);
  // The nulls keep the creation and access times.
  if (!SetFileTime(h.get(), nullptr, nullptr, &ft)) throw_last("settime", path);
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // A null algorithm handle is accepted only together with the system-preferred flag. A count of
  // zero skips the call and gives an empty string.
  if (count > 0 && !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                                   static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::system_error(std::make_error_code(std::errc::io_error), "BCryptGenRandom");
  return out;
}

std::string random_hex(std::size_t bytes) {
  static const char* digits = "0123456789abcdef";
  std::string raw = random_bytes(bytes);
  std::string out;
  for (unsigned char c : raw) {
    // Each byte gives two digits, high half first: 0x0a becomes 0a, so leading zeros stay.
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace zephra::platform
