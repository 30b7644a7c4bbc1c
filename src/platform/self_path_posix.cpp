#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/self_path.h"

namespace zephra::platform {

std::filesystem::path executable_path() {
  // /proc/self/exe names the file even when the program was started through a
  // symbolic link or a relative path.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw std::system_error(errno, std::generic_category(), "readlink /proc/self/exe");
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

}  // namespace zephra::platform
