/*
 * Runs child programs and turns what PowerShell prints into JSON. _powershell puts a UTF-8
 * preamble before the script and hands it to _run, which decodes both captured outputs. The exit
 * status is checked before the output is read, so a failed script is refused even when it printed
 * valid JSON.
 */
#include "desktop/run.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>

#include "core/errors.h"
#include "core/unicode.h"
#include "platform/process_host.h"

namespace zephra {

namespace {

// Four bytes hold the longest UTF-8 form. The macro checks nothing, so `c` must be a valid code
// point.
void append_utf8(std::string& out, UChar32 c) {
  char buffer[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), length, c);
  out.append(buffer, static_cast<size_t>(length));
}


}  // namespace

std::string decode_utf8_replacing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  // U8_NEXT consumes a maximal ill-formed subpart at a time, so every
  // undecodable sequence becomes exactly one U+FFFD.
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT reports an ill-formed sequence as a negative value, which must be replaced before
    // the unchecked append.
    append_utf8(out, c < 0 ? 0xFFFD : c);
  }
  return out;
}

RunResult _run(const std::vector<std::string>& args, double timeout_seconds) {
  // Fractions of a millisecond are cut off: 0.5 seconds gives 500.
  const auto limit = std::chrono::milliseconds(static_cast<long long>(timeout_seconds * 1000.0));
  platform::ChildOutput raw = platform::run_captured(args, limit);
  return RunResult{raw.exit_status, decode_utf8_replacing(raw.out), decode_utf8_replacing(raw.err)};
}

Json parse_powershell_output(std::string_view out) {
  static constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (out.starts_with(bom)) out.remove_prefix(bom.size());
  const std::string_view trimmed = strip_unicode_space(out);
  if (trimmed.empty()) return Json();
  try {
    return parse_json(trimmed);
  } catch (const MalformedDataError&) {
    throw ZephraEngineError(std::string(POWERSHELL_INVALID_TEXT));
  }
}

Json _powershell(std::string_view script) {
  RunResult result = _run({"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                           "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; " + std::string(script)},
                          20);
  if (result.exit_status != 0) throw ZephraEngineError(std::string(POWERSHELL_REFUSED_TEXT));
  return parse_powershell_output(result.out);
}

}  // namespace zephra
