#include "core/icu_api.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/shared_library.h"

namespace zephra {
namespace {

std::atomic<bool> loaded{false};

// ICU renames every function after its version (u_strToLower_72): the
// header's macro gives the name this build was compiled against.
#define ZEPHRA_ICU_NAME_OF(f) ZEPHRA_ICU_QUOTE(f)
#define ZEPHRA_ICU_QUOTE(f) #f
#define ZEPHRA_ICU_FUNCTIONS(X)               \
  X(strToLower, u_strToLower)                 \
  X(strToUpper, u_strToUpper)                 \
  X(strFromUTF8WithSub, u_strFromUTF8WithSub) \
  X(strToUTF8WithSub, u_strToUTF8WithSub)     \
  X(isUWhiteSpace, u_isUWhiteSpace)           \
  X(charType, u_charType)                     \
  X(charDirection, u_charDirection)           \
  X(isalpha, u_isalpha)                       \
  X(getNumericValue, u_getNumericValue)       \
  X(errorName, u_errorName)                   \
  X(regex_open, uregex_open)                  \
  X(regex_close, uregex_close)                \
  X(regex_setText, uregex_setText)            \
  X(regex_matches, uregex_matches)            \
  X(regex_groupCount, uregex_groupCount)      \
  X(regex_start, uregex_start)                \
  X(regex_end, uregex_end)                    \
  X(regex_find, uregex_find)                  \
  X(regex_replaceAll, uregex_replaceAll)      \
  X(regex_replaceFirst, uregex_replaceFirst)  \
  X(regex_reset, uregex_reset)

#ifdef _WIN32

IcuApi linked() {
  IcuApi api{};
#define ZEPHRA_ICU_LINK(slot, function) api.slot = &::function;
  ZEPHRA_ICU_FUNCTIONS(ZEPHRA_ICU_LINK)
#undef ZEPHRA_ICU_LINK
  return api;
}

#else

#define ZEPHRA_ICU_SO_QUOTE(n) #n
#define ZEPHRA_ICU_SO_VERSION(n) ZEPHRA_ICU_SO_QUOTE(n)
// The i18n library (regular expressions) brings the common one and the data.
constexpr const char* LIBICUI18N = "libicui18n.so." ZEPHRA_ICU_SO_VERSION(U_ICU_VERSION_MAJOR_NUM);

void load(IcuApi& api) {
  platform::SharedLibrary library(LIBICUI18N);
  // The i18n library also finds what it takes from the common one.
#define ZEPHRA_ICU_BIND(slot, function) library.bind(ZEPHRA_ICU_NAME_OF(function), api.slot);
  ZEPHRA_ICU_FUNCTIONS(ZEPHRA_ICU_BIND)
#undef ZEPHRA_ICU_BIND
  library.check();
}

#endif

}  // namespace

const IcuApi& icu_api() {
#ifdef _WIN32
  static const IcuApi api = linked();
  loaded = true;
  return api;
#else
  static std::once_flag once;
  static IcuApi api{};
  std::call_once(once, [] {
    load(api);
    loaded = true;
  });
  return api;
#endif
}

bool icu_loaded() { return loaded; }

}  // namespace zephra
