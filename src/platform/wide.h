/*
 * Converts strings between UTF-8 and UTF-16 with the Win32 calls, in two passes: the first asks
 * for the length, the second fills a string of exactly that size.
 */
#pragma once
// UTF-8 <-> UTF-16 at the Windows boundary. Only Windows code includes this.
#include <windows.h>

#include <string>
#include <system_error>

namespace zephra::platform {

inline std::wstring widen(const std::string& text) {
  // The API rejects an input length of zero, so an empty string would otherwise end in the
  // exception below.
  if (text.empty()) return {};
  // The explicit length means no terminator is counted: the two bytes of "é" give n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "MultiByteToWideChar");
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "WideCharToMultiByte");
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace zephra::platform
