#pragma once
// Reads file facts straight from Win32, independently of the code under test.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zephra::wintest {

struct FileFacts {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  unsigned long long write_ticks = 0;   // FILETIME, 100 ns since 1601
  unsigned long long access_ticks = 0;
};

inline unsigned long long ticks(const FILETIME& ft) {
  return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME filetime(unsigned long long t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

inline FileFacts facts(const std::filesystem::path& path) {
  FileFacts out;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    out.attributes = data.dwFileAttributes;
    out.write_ticks = ticks(data.ftLastWriteTime);
    out.access_ticks = ticks(data.ftLastAccessTime);
  }
  return out;
}

// Sets both times through Win32; false on failure.
inline bool set_times(const std::filesystem::path& path, unsigned long long write, unsigned long long access) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME w = filetime(write), a = filetime(access);
  bool ok = SetFileTime(h, nullptr, &a, &w) != 0;
  CloseHandle(h);
  return ok;
}

// The names in a folder exactly as the file system holds them.
inline std::vector<std::wstring> names_in(const std::filesystem::path& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder / L"*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") out.push_back(name);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return out;
}

// Names in the folder that end in ".tmp": leftovers of an atomic write.
inline std::vector<std::wstring> temp_files_in(const std::filesystem::path& folder) {
  std::vector<std::wstring> out;
  for (const auto& name : names_in(folder))
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, L".tmp") == 0) out.push_back(name);
  return out;
}

}  // namespace zephra::wintest
