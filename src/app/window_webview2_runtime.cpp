#include "app/window_webview2_runtime.h"

#include <objbase.h>

#include <cstdio>

#include "platform/wide.h"

namespace zephra::app::webview2 {

namespace {

constexpr wchar_t LOADER_FILE[] = L"WebView2Loader.dll";
using VersionFunction = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

template <typename Function>
Function bind(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

bool write_console(HANDLE handle, const std::wstring& text) {
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return false;
  DWORD written = 0;
  return ::WriteConsoleW(handle, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

enum class ErrorOutput { console, redirected, none };

ErrorOutput write_standard_error(std::string_view text) {
  const std::wstring wide = platform::widen(std::string(text)) + L"\r\n";
  std::fflush(stderr);
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN) {
    if (write_console(handle, wide)) return ErrorOutput::console;
    // A pipe or a file: UTF-8, as every other line the program prints.
    const std::string line = std::string(text) + "\n";
    DWORD written = 0;
    ::WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return ErrorOutput::redirected;
  }
  // Started without standard error (a windowed program from a console):
  // the console of the parent, when there is one.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return ErrorOutput::none;
  HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    write_console(console, wide);
    ::CloseHandle(console);
  }
  ::FreeConsole();
  return ErrorOutput::console;
}

}  // namespace

RuntimeSearch find_runtime(const std::filesystem::path& program_dir) {
  RuntimeSearch search;
  search.problem = LOADER_MISSING_TEXT;
  // From the program's folder only (a full path), and its own dependencies
  // from there or from System32, never from the working folder or PATH.
  const std::filesystem::path file = program_dir / LOADER_FILE;
  HMODULE loader =
      ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!loader) return search;
  // Kept loaded for the rest of the run: the environment lives in it.
  auto create = bind<CreateEnvironmentFunction>(loader, "CreateCoreWebView2EnvironmentWithOptions");
  auto version = bind<VersionFunction>(loader, "GetAvailableCoreWebView2BrowserVersionString");
  if (!create || !version) return search;

  search.problem = RUNTIME_MISSING_TEXT;
  LPWSTR text = nullptr;
  const HRESULT status = version(nullptr, &text);
  const std::wstring found = text ? std::wstring(text) : std::wstring();
  if (text) ::CoTaskMemFree(text);
  if (FAILED(status) || found.empty()) return search;
  search.found = true;
  search.problem = {};
  search.runtime = Runtime{create};
  return search;
}

std::string webview_failed_text(HRESULT code) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
  return std::string("Não foi possível abrir a janela do Zephra Ondara: o Microsoft Edge WebView2 Runtime não "
                     "iniciou (código ") +
         number +
         "). Reinicie o computador ou reinstale o WebView2 Runtime "
         "(https://developer.microsoft.com/pt-br/microsoft-edge/webview2/) e tente novamente. Nenhuma configuração "
         "foi alterada; os comandos continuam disponíveis (zephra-ondara --help).";
}

void report_start_failure(std::string_view text) {
  // Standard error sent to a pipe or a file means another program started
  // us and reads the text there: no box waits for a click it cannot give.
  // A person (a shortcut, or a command typed in a console) gets the box.
  if (write_standard_error(text) == ErrorOutput::redirected) return;
  ::MessageBoxW(nullptr, platform::widen(std::string(text)).c_str(), L"Zephra Ondara",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace zephra::app::webview2
