#include "core/icu_api.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/errors.h"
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

// Windows 10 1903 and later carry ICU as one icu.dll with unversioned names
// (the headers are compiled with U_DISABLE_RENAMING). A Windows without it
// gets a text that says what is missing, not a generic failure.
constexpr const char* ICU_MISSING_TEXT =
    "Este Windows não tem o ICU do sistema (icu.dll), que o programa usa para ler textos com acentos. "
    "Ele faz parte do Windows 10 a partir da versão 1903 e do Windows 11: atualize o Windows e tente de novo. "
    "Nenhum arquivo foi alterado.";

void load(IcuApi& api) {
  try {
    platform::SharedLibrary library(L"icu.dll", "icu.dll");
#define ZEPHRA_ICU_BIND(slot, function) library.bind(ZEPHRA_ICU_NAME_OF(function), api.slot);
    ZEPHRA_ICU_FUNCTIONS(ZEPHRA_ICU_BIND)
#undef ZEPHRA_ICU_BIND
    library.check();
  } catch (const std::runtime_error&) {
    throw ZephraEngineError(ICU_MISSING_TEXT);
  }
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
  static std::once_flag once;
  static IcuApi api{};
  std::call_once(once, [] {
    load(api);
    loaded = true;
  });
  return api;
}

bool icu_loaded() { return loaded; }

}  // namespace zephra
