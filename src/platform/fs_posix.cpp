/*
 * Carries out the file-system steps with direct system calls, so that flags, modes and flushes are
 * under its control. A safe save runs write_new_file_synced on a temporary name and then
 * replace_file onto the final one: the content reaches the device before the name points to it.
 * Reads go through one opened descriptor from the checks to the last byte. Failed calls surface as
 * exceptions built from errno, and transfers interrupted by a signal are retried.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "platform/fs.h"
#include "platform/posix_fd.h"

namespace zephra::platform {
namespace fs = std::filesystem;

namespace {

// Call it right after the failed call, before anything else can change errno.
[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

void write_new_file_synced(const fs::path& path, std::string_view content) {
  // O_CREAT with O_EXCL makes creation fail if the name exists, even as a symbolic link, so two
  // writers can't both get the same file.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw_errno("create", path);
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("write", path);
    }
    // A write may take fewer bytes than asked: if 4096 of 10000 went out, the next pass starts at
    // byte 4096 with 5904 left.
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) throw_errno("fsync", path);
  // The result is checked because some file systems report a failed write only on close.
  if (::close(fd.release()) != 0) throw_errno("close", path);
}

std::string read_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the kind is checked
  // right after on the opened file, so nothing can be swapped in between.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno("read", path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_errno("read", path);
  if (S_ISDIR(st.st_mode))
    throw fs::filesystem_error("read", path, std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) throw FileRefused(FileRefused::Why::NotRegular, "not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    throw FileRefused(FileRefused::Why::TooLarge, "file too large");
  std::string data;
  // The spare byte lets the loop meet the end of the file without growing: a 10-byte file gets an
  // 11-byte buffer, the first read can return 10 and the next returns 0.
  data.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      // The file grew since fstat: read on, but never past the cap.
      if (got > max_bytes) throw FileRefused(FileRefused::Why::TooLarge, "file too large");
      // Doubles, but to no more than one byte past the cap: with a cap of 100, a full 61-byte
      // buffer grows to 101, not 122. Reaching byte 101 proves the file too large.
      data.resize(std::min<std::uintmax_t>(data.size() * 2, max_bytes + 1));
    }
    ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("read", path);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Catches a file that grew and ended exactly one byte past the cap, where the loop stops without
  // coming back to its own check.
  if (got > max_bytes) throw FileRefused(FileRefused::Why::TooLarge, "file too large");
  data.resize(got);
  return data;
}

void replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw fs::filesystem_error("rename", from, to, std::error_code(errno, std::generic_category()));
  // Make the rename itself durable: flush the folder entry too.
  fs::path dir = to.parent_path().empty() ? fs::path(".") : to.parent_path();
  // The rename has already taken effect, so a failure to open or flush the folder is not reported.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void copy_file_metadata(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) throw_errno("stat", from);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw_errno("utimensat", to);
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
  // that st_mode also holds.
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) throw_errno("chmod", to);
}

std::optional<unsigned> file_mode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_errno("stat", path);
  return static_cast<unsigned>(st.st_mode & 07777);
}

void set_file_mode(const fs::path& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) throw_errno("chmod", path);
}

void create_private_directory(const fs::path& folder) {
  // Missing parents get the usual mode under the umask; only the last folder is made owner-only.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST) return;
    throw_errno("mkdir", folder);
  }
  // mkdir's mode passes through the umask; the folder must end owner-only.
  if (::chmod(folder.c_str(), 0700) != 0) throw_errno("chmod", folder);
}

bool is_read_only(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_errno("stat", path);
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool is_present(const fs::path& path, std::error_code& ec) { return fs::exists(path, ec); }

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_may_be_running(unsigned long pid) {
  // kill takes 0 and negative numbers as process groups, so an id that does not fit a positive
  // pid_t is answered before the call.
  if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 checks only; EPERM means a process of another user has the id.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

long long now_unix_nanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long modification_time_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_errno("stat", path);
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

void set_modification_time_ns(const fs::path& path, long long ns) {
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the second entry, the modification time, changes.
  times[0].tv_nsec = UTIME_OMIT;
  // Splits into seconds and the rest: 1500000000 gives 1 second and 500000000 nanoseconds.
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000LL);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000LL);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw_errno("utimensat", path);
}

std::string random_bytes(std::size_t count) {
  // The kernel's generator: no library to load for a temporary file's name.
  std::string out(count, '\0');
  // getrandom may return fewer bytes than asked for, so the loop continues behind those already
  // filled.
  for (std::size_t done = 0; done < count;) {
    const ssize_t got = ::getrandom(out.data() + done, count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    done += static_cast<std::size_t>(got);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  static const char* digits = "0123456789abcdef";
  std::string raw = random_bytes(bytes);
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    // High half first: byte 0x3f becomes the characters 3 and f, so the text is twice as long as
    // the input.
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace zephra::platform
