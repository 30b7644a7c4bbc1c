#pragma once
// Finding the WebView2 runtime before any window exists (Windows only).
// WebView2Loader.dll ships beside the executable and is loaded from there
// alone, only when the window opens: the commands never load it.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "WebView2.h"

namespace zephra::app::webview2 {

inline constexpr std::string_view RUNTIME_MISSING_TEXT =
    "Não foi possível abrir a janela do Zephra Ondara: o Microsoft Edge WebView2 Runtime não está instalado "
    "neste computador. Baixe e instale o WebView2 Runtime, gratuito, da Microsoft em "
    "https://developer.microsoft.com/pt-br/microsoft-edge/webview2/ (opção \"Evergreen Bootstrapper\") e abra o "
    "programa novamente. Nenhuma configuração foi alterada; os comandos continuam disponíveis "
    "(zephra-ondara --help).";
inline constexpr std::string_view LOADER_MISSING_TEXT =
    "Não foi possível abrir a janela do Zephra Ondara: o arquivo WebView2Loader.dll está ausente ou danificado na "
    "pasta do programa. Reinstale o Zephra Ondara. Nenhuma configuração foi alterada; os comandos continuam "
    "disponíveis (zephra-ondara --help).";
using CreateEnvironmentFunction = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                              ICoreWebView2EnvironmentOptions* options,
                                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

struct Runtime {
  CreateEnvironmentFunction create_environment = nullptr;
};

// Loads WebView2Loader.dll from `program_dir` and asks it for an installed
// runtime. Nothing: the text to show is in `problem`.
struct RuntimeSearch {
  bool found = false;
  Runtime runtime;
  std::string_view problem;
};
RuntimeSearch find_runtime(const std::filesystem::path& program_dir);

// The runtime is there but the web view could not start: the text names the
// failure's code ("código 0x80070005").
std::string webview_failed_text(HRESULT code);

// Tells the user why the window cannot open: on standard error when there is
// one (a console, a pipe or a file; the parent's console for a program
// started without one), and in a message box unless standard error goes to
// a pipe or a file (then a program, not a person, started us).
void report_start_failure(std::string_view text);

}  // namespace zephra::app::webview2
