// A stand-in for the Claude Desktop app on Windows, for the tests under Wine.
//
// Built as "Claude.exe" and installed under LOCALAPPDATA\AnthropicClaude\app-X.Y.Z,
// it does what the POSIX stand-in does, as far as the program relies on it:
// when it starts it reads the profile library index under
// LOCALAPPDATA\Claude-3p\configLibrary; with a profile applied it runs on
// LOCALAPPDATA\Claude-3p, otherwise on LOCALAPPDATA\Claude. It runs one root
// process and two children whose command lines name that folder with
// "--user-data-dir=" (quoted; the second one bare when the folder has no white
// space). A polite taskkill (WM_CLOSE to its hidden top-level windows) closes
// a process; the children also end when the root is gone.
//
// ZEPHRA_STANDIN_LIFETIME_S (environment, inherited from whoever starts it):
// it ends by itself after this many seconds (default 120).
#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::wstring env_text(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

long env_number(const wchar_t* name, long fallback) {
  const std::wstring text = env_text(name);
  if (text.empty()) return fallback;
  return std::wcstol(text.c_str(), nullptr, 10);
}

fs::path local_app_data() {
  const std::wstring local = env_text(L"LOCALAPPDATA");
  if (!local.empty()) return fs::path(local);
  return fs::path(env_text(L"USERPROFILE")) / L"AppData" / L"Local";
}

// The data folder the real app would pick: the library's parent folder when
// the index applies a profile whose file exists, the account folder otherwise.
fs::path data_folder() {
  const fs::path local = local_app_data();
  const fs::path library = local / L"Claude-3p" / L"configLibrary";
  std::ifstream in(library / L"_meta.json", std::ios::binary);
  if (in) {
    nlohmann::json meta = nlohmann::json::parse(in, nullptr, false);
    if (meta.is_object() && meta.contains("appliedId") && meta["appliedId"].is_string()) {
      const std::string id = meta["appliedId"].get<std::string>();
      std::error_code ec;
      if (!id.empty() && fs::is_regular_file(library / fs::u8path(id + ".json"), ec)) return local / L"Claude-3p";
    }
  }
  return local / L"Claude";
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

// A hidden top-level window: what taskkill without /F asks to close.
bool make_window() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ZephraStandInClaude";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, window_class.lpszClassName, L"Claude", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, 320, 200, nullptr, nullptr, window_class.hInstance, nullptr) != nullptr;
}

// Runs the message loop until the window closes or `watched` (when given) ends.
void run_until_closed(HANDLE watched) {
  for (;;) {
    const DWORD count = watched != nullptr ? 1 : 0;
    const DWORD woke = MsgWaitForMultipleObjects(count, &watched, FALSE, INFINITE, QS_ALLINPUT);
    if (count == 1 && woke == WAIT_OBJECT_0) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

DWORD parent_id() {
  const DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

std::wstring self_path() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

HANDLE spawn_child(const std::wstring& self, const std::wstring& arguments) {
  std::wstring line = L"\"" + self + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

int run_child() {
  // The root may already be gone; then there is nothing to run for.
  HANDLE root = OpenProcess(SYNCHRONIZE, FALSE, parent_id());
  if (root == nullptr) return 0;
  make_window();
  run_until_closed(root);
  CloseHandle(root);
  return 0;
}

int run_root() {
  const std::wstring self = self_path();
  const std::wstring folder = data_folder().wstring();
  const bool has_space = folder.find_first_of(L" \t") != std::wstring::npos;
  std::vector<HANDLE> children;
  children.push_back(spawn_child(self, L"--type=gpu-process --user-data-dir=\"" + folder + L"\""));
  children.push_back(spawn_child(self, has_space ? L"--type=renderer --user-data-dir=\"" + folder + L"\" --lang=pt-BR"
                                                 : L"--type=renderer --user-data-dir=" + folder + L" --lang=pt-BR"));
  if (!make_window()) return 3;
  run_until_closed(nullptr);
  // The children end with us; wait for them a little, like the real app.
  for (HANDLE child : children) {
    if (child == nullptr) continue;
    WaitForSingleObject(child, 2000);
    CloseHandle(child);
  }
  return 0;
}

DWORD WINAPI end_after_lifetime(LPVOID) {
  Sleep(static_cast<DWORD>(env_number(L"ZEPHRA_STANDIN_LIFETIME_S", 120)) * 1000);
  ExitProcess(4);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool child = false;
  for (int i = 1; argv != nullptr && i < argc; ++i)
    if (std::wcsncmp(argv[i], L"--type=", 7) == 0) child = true;
  LocalFree(argv);
  // Never outlive a test run, whatever happens to whoever started us.
  CloseHandle(CreateThread(nullptr, 0, end_after_lifetime, nullptr, 0, nullptr));
  return child ? run_child() : run_root();
}
