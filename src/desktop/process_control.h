#pragma once
// Stopping and starting Claude Desktop around a change of its profile
// library, and confirming the mode it comes back in.
//
// Calling order: create the handle; stop(); write the library; launch();
// wait for the mode with the library's parent folder. When the write fails,
// launch() only if was_running().
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "desktop/desktop_host.h"
#include "desktop/processes.h"

namespace zephra {

inline constexpr std::string_view WINDOWS_ONLY_TEXT =
    "A conexão automática do Claude Desktop nesta versão requer Windows.";
inline constexpr std::string_view DESKTOP_NOT_FOUND_TEXT =
    "O Claude Desktop não foi encontrado. Instale o aplicativo Claude para Windows antes de conectar. Para o "
    "terminal, escolha Claude Code CLI.";
inline constexpr std::string_view DESKTOP_NOT_STOPPED_TEXT =
    "O Claude Desktop não encerrou completamente. Salve seu trabalho, encerre o Claude pela bandeja e tente "
    "conectar novamente.";
inline constexpr std::string_view GATEWAY_MODE_NOT_SEEN_TEXT =
    "A configuração Zephra Ondara foi salva, mas não foi possível confirmar o Claude no modo gateway. Encerre "
    "todos os processos do Claude e abra novamente. A conexão ainda não foi marcada como concluída.";
inline constexpr std::string_view ACCOUNT_MODE_NOT_SEEN_TEXT =
    "O perfil Zephra Ondara foi desativado, mas não foi possível confirmar o Claude no modo conta. Feche o "
    "Claude completamente e abra novamente.";

struct DesktopInstallation {
  std::string executable;                          // full path of Claude.exe
  std::optional<std::string> app_user_model_id;  // only for the packaged app
};

// The app's known install places under `local` (the local application-data
// folder), in the order they are tried: Programs/Claude/Claude.exe,
// AnthropicClaude/Claude.exe, then AnthropicClaude/app-*/Claude.exe (any
// letter case) in descending order of their lower-cased paths compared
// component by component, so the version folders sort as text.
std::vector<std::filesystem::path> install_candidates(const std::filesystem::path& local);

class WindowsDesktop {
 public:
  // Uses desktop_options(). Off Windows, unless the options allow it, fails
  // with WINDOWS_ONLY_TEXT before anything is queried.
  WindowsDesktop();
  explicit WindowsDesktop(const DesktopOptions& options);

  const std::vector<ProcessInfo>& original_processes() const { return original_processes_; }
  const DesktopInstallation& installation() const { return installation_; }
  bool was_running() const { return was_running_; }

  // Package, then the running app's root, then the install places.
  DesktopInstallation _detect() const;

  // Asks every root to close with its tree, waits up to the grace period,
  // forces what is left one process at a time (only while id and creation
  // time still match) and fails with DESKTOP_NOT_STOPPED_TEXT when anything
  // survives. Runs nothing when the app is not running.
  void stop();

  // Starts the app: through the shell for the packaged app, otherwise its
  // executable in its own folder. Does not wait.
  void launch();

  // Polls until a process names `profile_root` (gateway) or any other folder
  // (account) as its data folder; gives the restart record, or fails with the
  // mode's text when the wait (default: the options' mode_wait) ends.
  Json wait_for_gateway_mode(const std::filesystem::path& profile_root,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  Json wait_for_account_mode(const std::filesystem::path& profile_root,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  Json wait_for_mode(const std::filesystem::path& profile_root, std::optional<std::chrono::milliseconds> timeout,
                     bool gateway);

  std::shared_ptr<DesktopHost> host_;
  DesktopTimings timings_;
  std::vector<ProcessInfo> original_processes_;
  DesktopInstallation installation_;
  bool was_running_ = false;
};

}  // namespace zephra
