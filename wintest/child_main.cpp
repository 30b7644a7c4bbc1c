// A child program for the process and shell tests. Commands (first argument):
//   sleep MS            waits MS milliseconds, exits 0
//   out HEX [err HEX]   writes the bytes to standard output (and error), exits 0
//   exit N              exits with status N
//   record              appends its arguments, one a line in UTF-8, to the
//                       file named by ZEPHRA_WINTEST_RECORD, then exits 0
// It never runs longer than its own time limit of two minutes.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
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
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

int record(const std::vector<std::wstring>& args) {
  wchar_t target[4096];
  DWORD n = GetEnvironmentVariableW(L"ZEPHRA_WINTEST_RECORD", target, 4096);
  if (n == 0 || n >= 4096) return 3;
  std::string text;
  for (size_t i = 2; i < args.size(); ++i) text += utf8(args[i]) + "\n";
  HANDLE h = CreateFileW(target, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return 4;
  write_all(h, text);
  CloseHandle(h);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);
  if (args.size() < 2) return 2;
  const std::wstring& command = args[1];
  if (command == L"sleep" && args.size() == 3) {
    DWORD ms = static_cast<DWORD>(std::wcstoul(args[2].c_str(), nullptr, 10));
    Sleep(ms < 120000 ? ms : 120000);
    return 0;
  }
  if (command == L"out" && args.size() >= 3) {
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), from_hex(args[2]));
    if (args.size() == 5 && args[3] == L"err") write_all(GetStdHandle(STD_ERROR_HANDLE), from_hex(args[4]));
    return 0;
  }
  if (command == L"exit" && args.size() == 3) return static_cast<int>(std::wcstol(args[2].c_str(), nullptr, 10));
  if (command == L"record") return record(args);
  return 2;
}
