/*
 * Provides the table of libcurl functions that the gateway calls through. On Windows the table is
 * filled from linked symbols; elsewhere load() binds each function by name from the shared
 * library, and curl_api() turns a failed load into a ConnectionFailure carrying the reason. The
 * table is a function-local static, so all callers share one copy and the returned reference stays
 * valid between calls.
 */
#include "gateway/curl_api.h"

#include <mutex>
#include <string>

#include "gateway/http_errors.h"
#include "platform/shared_library.h"

namespace zephra {
namespace {

#ifdef _WIN32

// Filled by position, so the order must match the fields of CurlApi. The compiler catches only
// some mistakes: curl_easy_cleanup and curl_easy_reset have the same signature, and swapping them
// would still compile.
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

// Nothing when the library or one of its functions is missing: `why` says which.
bool load(CurlApi& api, std::string& why) {
  try {
    platform::SharedLibrary library(LIBCURL);
    library.bind("curl_global_init", api.global_init);
    library.bind("curl_easy_init", api.easy_init);
    library.bind("curl_easy_cleanup", api.easy_cleanup);
    library.bind("curl_easy_setopt", api.easy_setopt);
    library.bind("curl_easy_getinfo", api.easy_getinfo);
    library.bind("curl_easy_reset", api.easy_reset);
    library.bind("curl_easy_pause", api.easy_pause);
    library.bind("curl_easy_strerror", api.easy_strerror);
    library.bind("curl_multi_init", api.multi_init);
    library.bind("curl_multi_cleanup", api.multi_cleanup);
    library.bind("curl_multi_add_handle", api.multi_add_handle);
    library.bind("curl_multi_remove_handle", api.multi_remove_handle);
    library.bind("curl_multi_perform", api.multi_perform);
    library.bind("curl_multi_poll", api.multi_poll);
    library.bind("curl_multi_info_read", api.multi_info_read);
    library.bind("curl_multi_strerror", api.multi_strerror);
    library.bind("curl_slist_append", api.slist_append);
    library.bind("curl_slist_free_all", api.slist_free_all);
    library.bind("curl_url", api.url);
    library.bind("curl_url_set", api.url_set);
    library.bind("curl_url_get", api.url_get);
    library.bind("curl_url_cleanup", api.url_cleanup);
    library.bind("curl_free", api.free);
    library.bind("curl_version_info", api.version_info);
    // Kept after the last bind and inside the try, so true is returned only once check() has come
    // back without throwing.
    library.check();
    return true;
  } catch (const std::runtime_error& e) {
    why = e.what();
    return false;
  }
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
  // Threads arriving during a load wait here; if it throws, one of them runs the load itself. The
  // exception leaves curl_api() before the return, so a table from a failed load is never handed
  // out.
  std::call_once(once, [] {
    std::string why;
    if (!load(api, why)) throw ConnectionFailure(ConnectionFailure::Reason::other, why);
  });
  return api;
#endif
}

}  // namespace zephra
