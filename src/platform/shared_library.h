#pragma once
// A library loaded on first use rather than when the program starts: opened
// by its name, its functions bound by name. On POSIX: ICU, OpenSSL and libcurl
// (dlopen). On Windows: the system's ICU, icu.dll (Windows 10 1903 and later),
// looked up beside the program and in System32 only, never in the current
// folder or PATH; OpenSSL and libcurl are linked into the program there.
#ifdef _WIN32
#include <windows.h>

#include <stdexcept>
#include <string>

namespace zephra::platform {

class SharedLibrary {
 public:
  explicit SharedLibrary(const wchar_t* name, const char* display_name)
      : name_(display_name),
        handle_(::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    if (!handle_) throw std::runtime_error(std::string("cannot load ") + display_name);
  }

  template <typename F>
  void bind(const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(handle_, name)));
    if (!slot) missing_ += std::string(missing_.empty() ? "" : ", ") + name;
  }

  void check() const {
    if (!missing_.empty()) throw std::runtime_error(std::string(name_) + " lacks " + missing_);
  }

 private:
  const char* name_;
  HMODULE handle_;
  std::string missing_;
};

}  // namespace zephra::platform
#else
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
