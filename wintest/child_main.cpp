// A child program for the process and shell tests. Commands (first argument):
//   (none)              appends "cwd:" and its working folder to the record file
//   sleep MS            waits MS milliseconds, exits 0
//   spawn MS            starts "sleep MS" as its own child, then waits MS
//   out HEX [err HEX]   writes the bytes to standard output (and error), exits 0
//   flood N             writes N bytes to standard output and N to standard
//                       error, interleaved in small pieces
//   stdin               reads standard input to its end, prints the byte count
//   exit N              exits with status N
//   record ARGS...      appends its arguments, one a line in UTF-8, to the record file
// The record file is named by ZEPHRA_WINTEST_RECORD. When ZEPHRA_WINTEST_PIDS
// names a file, "sleep" and "spawn" append their process id to it first.
// No command waits longer than two minutes.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string from_hex(const std::wstring& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

void write_all(HANDLE h, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) return;
    done += written;
  }
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool append_to(const wchar_t* variable, const std::string& text) {
  wchar_t target[4096];
  DWORD n = GetEnvironmentVariableW(variable, target, 4096);
  if (n == 0 || n >= 4096) return false;
  HANDLE h = CreateFileW(target, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  write_all(h, text);
  CloseHandle(h);
  return true;
}

void note_pid() { append_to(L"ZEPHRA_WINTEST_PIDS", std::to_string(GetCurrentProcessId()) + "\n"); }

DWORD bounded_ms(const std::wstring& text) {
  DWORD ms = static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
  return ms < 120000 ? ms : 120000;
}

int spawn(const std::wstring& ms) {
  note_pid();
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep " + ms;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process))
    return 5;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Sleep(bounded_ms(ms));
  return 0;
}

int flood(size_t total) {
  std::string chunk(4096, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
  for (size_t done = 0; done < total; done += chunk.size()) {
    const std::string piece = chunk.substr(0, total - done < chunk.size() ? total - done : chunk.size());
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), piece);
    write_all(GetStdHandle(STD_ERROR_HANDLE), piece);
  }
  return 0;
}

int count_stdin() {
  char buffer[4096];
  DWORD n = 0;
  unsigned long long total = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) total += n;
  write_all(GetStdHandle(STD_OUTPUT_HANDLE), std::to_string(total));
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);
  if (args.size() < 2) {
    wchar_t cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    return append_to(L"ZEPHRA_WINTEST_RECORD", "cwd:" + utf8(std::wstring(cwd, n)) + "\n") ? 0 : 3;
  }
  const std::wstring& command = args[1];
  if (command == L"sleep" && args.size() == 3) {
    note_pid();
    Sleep(bounded_ms(args[2]));
    return 0;
  }
  if (command == L"spawn" && args.size() == 3) return spawn(args[2]);
  if (command == L"out" && args.size() >= 3) {
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), from_hex(args[2]));
    if (args.size() == 5 && args[3] == L"err") write_all(GetStdHandle(STD_ERROR_HANDLE), from_hex(args[4]));
    return 0;
  }
  if (command == L"flood" && args.size() == 3) return flood(std::wcstoull(args[2].c_str(), nullptr, 10));
  if (command == L"stdin") return count_stdin();
  if (command == L"exit" && args.size() == 3) return static_cast<int>(std::wcstol(args[2].c_str(), nullptr, 10));
  if (command == L"record") {
    std::string text;
    for (size_t i = 2; i < args.size(); ++i) text += utf8(args[i]) + "\n";
    return append_to(L"ZEPHRA_WINTEST_RECORD", text) ? 0 : 4;
  }
  return 2;
}
