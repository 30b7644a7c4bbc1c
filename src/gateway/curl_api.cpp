#include "gateway/curl_api.h"

#include <mutex>
#include <string>

#include "gateway/http_errors.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace zephra {
namespace {

#ifdef _WIN32

CurlApi linked() {
  return {&::curl_global_init,
          &::curl_easy_init,
          &::curl_easy_cleanup,
          &::curl_easy_setopt,
          &::curl_easy_getinfo,
          &::curl_easy_reset,
          &::curl_easy_pause,
          &::curl_easy_strerror,
          &::curl_multi_init,
          &::curl_multi_cleanup,
          &::curl_multi_add_handle,
          &::curl_multi_remove_handle,
          &::curl_multi_perform,
          &::curl_multi_poll,
          &::curl_multi_info_read,
          &::curl_multi_strerror,
          &::curl_slist_append,
          &::curl_slist_free_all,
          &::curl_url,
          &::curl_url_set,
          &::curl_url_get,
          &::curl_url_cleanup,
          &::curl_free,
          &::curl_version_info};
}

#else

// The OpenSSL build of libcurl (Debian's libcurl4): the trust setup hands
// OpenSSL's SSL_CTX to its callback.
constexpr const char* LIBCURL = "libcurl.so.4";

template <typename F>
void bind(void* library, const char* name, F& slot, std::string& missing) {
  slot = reinterpret_cast<F>(::dlsym(library, name));
  if (!slot) missing += std::string(missing.empty() ? "" : ", ") + name;
}

// Nothing when the library or one of its functions is missing: `why` says which.
bool load(CurlApi& api, std::string& why) {
  void* library = ::dlopen(LIBCURL, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    why = error ? error : LIBCURL;
    return false;
  }
  std::string missing;
  bind(library, "curl_global_init", api.global_init, missing);
  bind(library, "curl_easy_init", api.easy_init, missing);
  bind(library, "curl_easy_cleanup", api.easy_cleanup, missing);
  bind(library, "curl_easy_setopt", api.easy_setopt, missing);
  bind(library, "curl_easy_getinfo", api.easy_getinfo, missing);
  bind(library, "curl_easy_reset", api.easy_reset, missing);
  bind(library, "curl_easy_pause", api.easy_pause, missing);
  bind(library, "curl_easy_strerror", api.easy_strerror, missing);
  bind(library, "curl_multi_init", api.multi_init, missing);
  bind(library, "curl_multi_cleanup", api.multi_cleanup, missing);
  bind(library, "curl_multi_add_handle", api.multi_add_handle, missing);
  bind(library, "curl_multi_remove_handle", api.multi_remove_handle, missing);
  bind(library, "curl_multi_perform", api.multi_perform, missing);
  bind(library, "curl_multi_poll", api.multi_poll, missing);
  bind(library, "curl_multi_info_read", api.multi_info_read, missing);
  bind(library, "curl_multi_strerror", api.multi_strerror, missing);
  bind(library, "curl_slist_append", api.slist_append, missing);
  bind(library, "curl_slist_free_all", api.slist_free_all, missing);
  bind(library, "curl_url", api.url, missing);
  bind(library, "curl_url_set", api.url_set, missing);
  bind(library, "curl_url_get", api.url_get, missing);
  bind(library, "curl_url_cleanup", api.url_cleanup, missing);
  bind(library, "curl_free", api.free, missing);
  bind(library, "curl_version_info", api.version_info, missing);
  if (!missing.empty()) {
    why = std::string(LIBCURL) + " lacks " + missing;
    return false;  // the library stays loaded: it may be in use elsewhere in the process
  }
  return true;
}

#endif

}  // namespace

const CurlApi& curl_api() {
#ifdef _WIN32
  static const CurlApi api = linked();
  return api;
#else
  // Loaded once; a failed load is not remembered (call_once tries again after
  // an exception), so a later request tries again.
  static std::once_flag once;
  static CurlApi api{};
  std::call_once(once, [] {
    std::string why;
    if (!load(api, why)) throw ConnectionFailure(ConnectionFailure::Reason::other, "cannot load " + why);
  });
  return api;
#endif
}

}  // namespace zephra
