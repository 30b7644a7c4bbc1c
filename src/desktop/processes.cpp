/*
 * Turns a host's answer about running processes into a checked list, and brings differently
 * spelled folders into one comparable form. Answers pass through processes_from_query, which keeps
 * only entries whose path is_desktop_executable accepts; root_processes then picks those whose
 * parent is not in the list. Folder comparison makes a path absolute by text, resolves dots and,
 * for the Windows style, lower-cases it, without asking the file system whether it exists.
 * Lower-casing needs ICU only for text beyond ASCII.
 */
#include "desktop/processes.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/icu_api.h"
#include "core/unicode.h"
#include "desktop/desktop_host.h"
#include "platform/env.h"

namespace zephra {

// The root locale's full mapping, as str.lower() would give.
std::string lower_case(std::string_view text) {
  if (text.empty()) return {};
  // ASCII without ICU (see core/icu_api.h).
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  // Three conversions, each run twice: the call without a buffer reports the length and leaves an
  // overflow status, which has to be reset because ICU functions return at once on a failed
  // status. Invalid UTF-8 becomes U+FFFD instead of failing.
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_length = 0;
  icu_api().strFromUTF8WithSub(nullptr, 0, &wide_length, text.data(), static_cast<int32_t>(text.size()),
                               0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string wide(static_cast<size_t>(wide_length), u'\0');
  icu_api().strFromUTF8WithSub(wide.data(), wide_length, nullptr, text.data(),
                               static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  // Measured separately, since lower-casing can change the length: U+0130 becomes "i" plus U+0307,
  // two units from one.
  int32_t lower_length = icu_api().strToLower(nullptr, 0, wide.data(), wide_length, "", &status);
  status = U_ZERO_ERROR;
  std::u16string lower(static_cast<size_t>(lower_length), u'\0');
  icu_api().strToLower(lower.data(), lower_length, wide.data(), wide_length, "", &status);
  status = U_ZERO_ERROR;
  int32_t out_length = 0;
  icu_api().strToUTF8WithSub(nullptr, 0, &out_length, lower.data(), lower_length, 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<size_t>(out_length), '\0');
  icu_api().strToUTF8WithSub(out.data(), out_length, nullptr, lower.data(), lower_length, 0xFFFD, nullptr,
                             &status);
  return out;
}

namespace {

std::string replace_all(std::string text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

bool is_space_at(std::string_view text, size_t at, size_t* width) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  // U8_NEXT moves i past the sequence and gives a negative value when it is malformed. Malformed
  // bytes thus count as non-space, and the width still lets the caller advance.
  U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
  *width = static_cast<size_t>(i) - at;
  return c >= 0 && is_strip_space(static_cast<char32_t>(c));
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<long long> integer_of(const Json& value) {
  // Floating-point numbers, numeric strings and null give nothing, so a pid sent as the string
  // "12" drops its entry.
  if (value.is_number_integer()) return value.get<long long>();
  return std::nullopt;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Resolves "." and ".." and drops empty components of a rooted path.
std::string join_normalised(const std::string& prefix, const std::vector<std::string>& parts,
                            char separator) {
  std::vector<std::string> kept;
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root is ignored: "/a/../../b" ends as "/b".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out = prefix;
  // The separator is added even when nothing is kept, so the root stays "/" or "C:\", and a
  // trailing separator in the input has no effect.
  out.push_back(separator);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out += kept[i];
  }
  return out;
}

// Drive ("C:") or UNC share ("\\server\share") at the start of a Windows path.
std::string windows_drive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  // Expects backslashes only. For "\\srv\share\x" the server ends at 5 and the share at 11, giving
  // "\\srv\share". Three leading backslashes are no share and count as a plain rooted path.
  if (path.starts_with("\\\\") && path.size() > 2 && path[2] != '\\') {
    size_t server_end = path.find('\\', 2);
    if (server_end == std::string_view::npos) return std::string(path);
    size_t share_end = path.find('\\', server_end + 1);
    return std::string(path.substr(0, share_end == std::string_view::npos ? path.size() : share_end));
  }
  return {};
}

std::string comparable_windows(std::string_view folder, std::string_view current_folder) {
  std::string path = replace_all(std::string(folder), '/', '\\');
  const std::string cwd = replace_all(std::string(current_folder), '/', '\\');
  std::string drive = windows_drive(path);
  std::string rest = path.substr(drive.size());
  const bool rooted = rest.starts_with("\\");
  if (drive.empty() && !rooted) {
    // Relative: under the current folder.
    path = cwd + "\\" + path;
    drive = windows_drive(path);
    rest = path.substr(drive.size());
  } else if (drive.empty()) {
    // Rooted without a drive: on the current folder's drive.
    drive = windows_drive(cwd);
  } else if (!rooted) {
    // "C:folder": relative to the current folder when it is on that drive.
    const std::string cwd_drive = windows_drive(cwd);
    // With "C:\w" as current folder, "C:x" becomes "c:\w\x". On another drive the rest is taken
    // from that drive's root, so "D:x" becomes "d:\x".
    if (ascii_iequals(cwd_drive, drive)) rest = cwd.substr(cwd_drive.size()) + "\\" + rest;
  }
  return lower_case(join_normalised(drive, split(rest, '\\'), '\\'));
}

// Letter case is kept here, unlike the Windows form, and symbolic links are not followed.
std::string comparable_posix(std::string_view folder, std::string_view current_folder) {
  std::string path(folder);
  if (!path.starts_with("/")) path = std::string(current_folder) + "/" + path;
  return join_normalised("", split(path, '/'), '/');
}

}  // namespace

Json ProcessInfo::to_json() const {
  Json out = Json::object();
  out["pid"] = pid;
  out["parent"] = parent ? Json(*parent) : Json();
  out["path"] = path;
  out["created"] = created;
  out["user_data_dir"] = user_data_dir ? Json(*user_data_dir) : Json();
  return out;
}

bool is_desktop_executable(std::string_view path) {
  const std::string text = lower_case(replace_all(std::string(path), '\\', '/'));
  if (!text.ends_with("/claude.exe")) return false;
  // Checked before the accepted places, so a copy under "/programs/claude/node_modules/" is
  // refused although its path also contains an accepted place.
  if (text.find("/node_modules/") != std::string::npos || text.find("/claude-code/") != std::string::npos)
    return false;
  for (std::string_view place :
       {"/windowsapps/claude_", "/anthropicclaude/", "/programs/claude/", "/claude/app-"})
    if (text.find(place) != std::string::npos) return true;
  return false;
}

std::optional<std::string> user_data_dir_from_command_line(std::string_view line) {
  static constexpr std::string_view flag = "--user-data-dir=";
  // An occurrence with no value is skipped and the search goes on: "--user-data-dir=
  // --user-data-dir=x" gives "x".
  for (size_t at = 0; at + flag.size() <= line.size(); ++at) {
    if (!ascii_iequals(line.substr(at, flag.size()), flag)) continue;
    const std::string_view after = line.substr(at + flag.size());
    if (after.starts_with('"')) {
      // Quotes allow spaces in the value. An empty or unclosed pair falls through to the plain
      // reading below, where a quote mark is an ordinary character.
      const size_t close = after.find('"', 1);
      if (close != std::string_view::npos && close > 1) return std::string(after.substr(1, close - 1));
    }
    size_t end = 0;
    while (end < after.size()) {
      size_t width = 1;
      if (is_space_at(after, end, &width)) break;
      end += width;
    }
    if (end > 0) return std::string(after.substr(0, end));
  }
  return std::nullopt;
}

// Accepts the shapes a host prints: an object for one process, an array for several and something
// else, such as null, for none. Unusable entries are dropped singly and do not spoil the rest.
std::vector<ProcessInfo> processes_from_query(const Json& answer) {
  std::vector<Json> items;
  if (answer.is_object())
    items.push_back(answer);
  else if (answer.is_array())
    items.assign(answer.begin(), answer.end());
  std::vector<ProcessInfo> out;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    const Json& path = member_or_null(item, "path");
    if (!path.is_string() || !is_desktop_executable(path.get_ref<const std::string&>())) continue;
    // A process without a usable id could be neither stopped nor matched.
    std::optional<long long> pid = integer_of(member_or_null(item, "pid"));
    if (!pid) continue;
    ProcessInfo info;
    info.pid = *pid;
    info.parent = integer_of(member_or_null(item, "parent"));
    info.path = path.get<std::string>();
    const Json& created = member_or_null(item, "created");
    // WindowsDesktop::stop() compares this text to recognise a process, so a value that is not a
    // string is kept as its JSON text.
    info.created = created.is_string() ? created.get<std::string>() : json_compact(created);
    const Json& folder = member_or_null(item, "user_data_dir");
    if (folder.is_string()) info.user_data_dir = folder.get<std::string>();
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<ProcessInfo> desktop_processes(DesktopHost& host) {
  return processes_from_query(host.query_processes());
}

std::vector<ProcessInfo> desktop_processes() {
  return desktop_processes(*resolve_desktop_host(desktop_options()));
}

std::vector<ProcessInfo> root_processes(const std::vector<ProcessInfo>& processes) {
  // Ids are collected first so that the order of the list does not matter: with 61 (parent 60)
  // before 60 (parent 4), only 60 is a root. Processes that name each other as parent yield no
  // root.
  std::set<long long> pids;
  for (const ProcessInfo& p : processes) pids.insert(p.pid);
  std::vector<ProcessInfo> roots;
  for (const ProcessInfo& p : processes)
    if (!p.parent || !pids.count(*p.parent)) roots.push_back(p);
  return roots;
}

std::string comparable_folder(std::string_view folder, PathStyle style, std::string_view current_folder) {
  return style == PathStyle::windows ? comparable_windows(folder, current_folder)
                                     : comparable_posix(folder, current_folder);
}

// The result for a relative folder depends on the process's current folder, so both sides of a
// comparison need the same one.
std::string comparable_folder(std::string_view folder) {
  return comparable_folder(folder, NATIVE_PATH_STYLE,
                           platform::path_to_utf8(std::filesystem::current_path()));
}

}  // namespace zephra
