#pragma once
// Child programs that answer questions about Claude Desktop: the runner and
// the reading rules for what Windows PowerShell prints.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zephra {

inline constexpr std::string_view POWERSHELL_REFUSED_TEXT =
    "O Windows não permitiu consultar a instalação do Claude Desktop. Tente novamente.";
inline constexpr std::string_view POWERSHELL_INVALID_TEXT =
    "O Windows retornou informações inválidas sobre o Claude Desktop.";

struct RunResult {
  int exit_status = 0;
  std::string out;  // standard output, UTF-8 with undecodable bytes replaced
  std::string err;  // standard error, likewise
};

// Runs a program (no console window) and waits at most `timeout_seconds`;
// past that the child is ended and platform::ChildTimeoutError is thrown. A
// program that cannot be started is a std::system_error. The exit status is
// handed back as is.
RunResult _run(const std::vector<std::string>& args, double timeout_seconds = 20);

// UTF-8 decoding that replaces every undecodable sequence with U+FFFD.
std::string decode_utf8_replacing(std::string_view bytes);

// The JSON value in PowerShell's standard output: leading byte-order marks
// and surrounding white space dropped, empty output = null. Anything else
// that is not JSON is a ZephraEngineError(POWERSHELL_INVALID_TEXT).
Json parse_powershell_output(std::string_view out);

// Runs `script` in Windows PowerShell (UTF-8 output) and reads its answer.
// A non-zero exit status is a ZephraEngineError(POWERSHELL_REFUSED_TEXT).
Json _powershell(std::string_view script);

}  // namespace zephra
