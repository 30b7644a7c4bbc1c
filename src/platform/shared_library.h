#pragma once
// A library loaded on first use (ICU, OpenSSL, libcurl) rather than when the
// program starts: opened by its soname, its functions bound by name. POSIX
// only; on Windows those libraries are linked as usual.
#ifndef _WIN32
#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace zephra::platform {

class SharedLibrary {
 public:
  // Opens `soname` (lazy binding, symbols kept local); throws
  // std::runtime_error naming why it cannot. The library stays loaded for the
  // rest of the process: what it hands out may be in use anywhere.
  explicit SharedLibrary(const char* soname)
      : soname_(soname), handle_(::dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {
    if (!handle_) {
      const char* error = ::dlerror();
      throw std::runtime_error(std::string("cannot load ") + (error ? error : soname));
    }
  }

  // Binds `name` (also found among the libraries this one depends on) into
  // `slot`; a missing name is remembered for check().
  template <typename F>
  void bind(const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle_, name));
    if (!slot) missing_ += std::string(missing_.empty() ? "" : ", ") + name;
  }

  // Throws std::runtime_error naming every function bind() did not find.
  void check() const {
    if (!missing_.empty()) throw std::runtime_error(std::string(soname_) + " lacks " + missing_);
  }

 private:
  const char* soname_;
  void* handle_;
  std::string missing_;
};

}  // namespace zephra::platform
#endif
