// A stand-in "powershell.exe" for the tests under Wine, whose own
// powershell.exe runs no script. It answers exactly the program's two
// Claude Desktop queries (desktop/powershell_host.h) and refuses anything else
// with exit status 1:
//   - the process query: every running Claude.exe from the real process table
//     (Toolhelp32 for id, parent and name; QueryFullProcessImageNameW for the
//     path; GetProcessTimes for the creation time, written as .NET's "o"
//     format in local time; the command line read from the process itself,
//     of which only the "--user-data-dir=" folder is printed), as the script's
//     ConvertTo-Json -Compress prints it: nothing for none, a bare object for
//     one, an array otherwise;
//   - the package query: nothing (a classic install, no app package).
// Like Windows PowerShell with a UTF-8 output encoding, the answer starts with
// a byte-order mark and ends with CR LF.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cwctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/powershell_host.h"

namespace {

constexpr std::string_view ENCODING_PREFIX = "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; ";

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

using QueryInformation = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

QueryInformation query_information() {
  static const auto function = reinterpret_cast<QueryInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return function;
}

// The command line from the process's own parameter block, as the system's
// process query reads it.
std::optional<std::wstring> command_line_of(HANDLE process) {
  QueryInformation query = query_information();
  if (query == nullptr) return std::nullopt;
  PROCESS_BASIC_INFORMATION basic{};
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 || basic.PebBaseAddress == nullptr)
    return std::nullopt;
  PEB peb{};
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &read) || peb.ProcessParameters == nullptr)
    return std::nullopt;
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &read))
    return std::nullopt;
  const UNICODE_STRING& line = parameters.CommandLine;
  if (line.Buffer == nullptr || line.Length == 0) return std::nullopt;
  std::wstring text(line.Length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(process, line.Buffer, text.data(), line.Length, &read)) return std::nullopt;
  return text;
}

bool iequals_at(const std::wstring& text, size_t at, std::wstring_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::towlower(text[at + i]) != std::towlower(word[i])) return false;
  return true;
}

// The script's '(?i)--user-data-dir=(?:"([^"]+)"|(\S+))', first match.
std::optional<std::wstring> user_data_dir(const std::wstring& line) {
  static constexpr std::wstring_view flag = L"--user-data-dir=";
  for (size_t at = 0; at < line.size(); ++at) {
    if (!iequals_at(line, at, flag)) continue;
    const size_t start = at + flag.size();
    if (start < line.size() && line[start] == L'"') {
      const size_t close = line.find(L'"', start + 1);
      if (close != std::wstring::npos && close > start + 1) return line.substr(start + 1, close - start - 1);
    }
    size_t end = start;
    while (end < line.size() && !std::iswspace(line[end])) ++end;
    if (end > start) return line.substr(start, end - start);
  }
  return std::nullopt;
}

// DateTime.ToString("o") of a local time: 2024-05-01T10:20:30.1234567-03:00.
std::optional<std::string> round_trip_time(const FILETIME& utc_time) {
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&utc_time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return std::nullopt;
  FILETIME local_time{};
  if (!SystemTimeToFileTime(&local, &local_time)) return std::nullopt;
  auto ticks = [](const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  const long long fraction = ticks(utc_time) % 10000000;
  // Whole minutes: the local time lost the fraction on the way.
  const long long offset_minutes = ((ticks(local_time) - (ticks(utc_time) - fraction)) / 10000000 + 30) / 60;
  const long long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%07lld%c%02lld:%02lld", local.wYear, local.wMonth,
                local.wDay, local.wHour, local.wMinute, local.wSecond, fraction, offset_minutes < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return std::string(text);
}

nlohmann::json describe(const PROCESSENTRY32W& entry) {
  nlohmann::json item = nlohmann::json::object();
  item["pid"] = entry.th32ProcessID;
  item["parent"] = entry.th32ParentProcessID;
  item["path"] = nullptr;
  item["created"] = nullptr;
  item["user_data_dir"] = nullptr;
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
  if (!process.valid()) return item;
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) {
    path.resize(length);
    item["path"] = narrow(path);
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  if (GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
    if (std::optional<std::string> text = round_trip_time(created)) item["created"] = *text;
  if (std::optional<std::wstring> line = command_line_of(process.get()))
    if (std::optional<std::wstring> folder = user_data_dir(*line)) item["user_data_dir"] = narrow(*folder);
  return item;
}

nlohmann::json claude_processes() {
  nlohmann::json items = nlohmann::json::array();
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return items;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (CompareStringOrdinal(entry.szExeFile, -1, L"Claude.exe", -1, TRUE) == CSTR_EQUAL)
      items.push_back(describe(entry));
  return items;
}

void print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 5 || std::wstring(argv[1]) != L"-NoProfile" ||
      std::wstring(argv[2]) != L"-NonInteractive" || std::wstring(argv[3]) != L"-Command") {
    std::fputs("powershell stand-in: not the program's command line\n", stderr);
    return 1;
  }
  const std::string script = narrow(argv[4]);
  LocalFree(argv);
  const std::string bom = "\xEF\xBB\xBF";
  if (script == std::string(ENCODING_PREFIX) + std::string(zephra::PACKAGE_QUERY_SCRIPT)) {
    print(bom);
    return 0;
  }
  if (script == std::string(ENCODING_PREFIX) + std::string(zephra::PROCESS_QUERY_SCRIPT)) {
    const nlohmann::json items = claude_processes();
    std::string out = bom;
    if (items.size() == 1)
      out += items.front().dump() + "\r\n";
    else if (items.size() > 1)
      out += items.dump() + "\r\n";
    print(out);
    return 0;
  }
  std::fputs("powershell stand-in: a script it does not know\n", stderr);
  return 1;
}
