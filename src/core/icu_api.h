#pragma once
// ICU, loaded when the first character beyond ASCII needs it rather than when
// the program starts: its three libraries (one of them 30 MB of data) cost a
// fifth of the start of a command that only reads small, ASCII files. The
// callers answer ASCII on their own and come here for the rest. On Windows it
// is the system's icu.dll, bound the same way (see icu_api.cpp).
//
// icu_api() loads the libraries once (thread-safe) and throws
// std::runtime_error when they cannot be loaded (on Windows a ZephraEngineError
// whose text names the missing icu.dll).
#include <unicode/uchar.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

namespace zephra {

struct IcuApi {
  decltype(&::u_strToLower) strToLower;
  decltype(&::u_strToUpper) strToUpper;
  decltype(&::u_strFromUTF8WithSub) strFromUTF8WithSub;
  decltype(&::u_strToUTF8WithSub) strToUTF8WithSub;
  decltype(&::u_isUWhiteSpace) isUWhiteSpace;
  decltype(&::u_charType) charType;
  decltype(&::u_charDirection) charDirection;
  decltype(&::u_isalpha) isalpha;
  decltype(&::u_getNumericValue) getNumericValue;
  decltype(&::u_errorName) errorName;
  decltype(&::uregex_open) regex_open;
  decltype(&::uregex_close) regex_close;
  decltype(&::uregex_setText) regex_setText;
  decltype(&::uregex_matches) regex_matches;
  decltype(&::uregex_groupCount) regex_groupCount;
  decltype(&::uregex_start) regex_start;
  decltype(&::uregex_end) regex_end;
  decltype(&::uregex_find) regex_find;
  decltype(&::uregex_replaceAll) regex_replaceAll;
  decltype(&::uregex_replaceFirst) regex_replaceFirst;
  decltype(&::uregex_reset) regex_reset;
};

const IcuApi& icu_api();

// True once icu_api() has loaded the libraries (for tests of the ASCII paths).
bool icu_loaded();

}  // namespace zephra
