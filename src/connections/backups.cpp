#include "connections/backups.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <system_error>

#include "connections/providers.h"
#include "connections/status.h"
#include "core/coded_error.h"
#include "core/constants.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "desktop/library.h"
#include "memory/backup_scan.h"
#include "memory/capture.h"
#include "memory/store.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "toml/plain.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

enum class Kind { codex_config, codex_catalog, claude_settings, desktop_meta, desktop_profile };

struct BackupEntry {
  std::string id;  // the backup's file name
  fs::path path;
  fs::path target;
  Kind kind;
  long long saved_ns;
  std::uintmax_t size;
};

std::optional<Kind> kind_of(std::string_view tool, const std::string& target_name) {
  if (tool == TOOL_CODEX) {
    if (target_name == "config.toml") return Kind::codex_config;
    if (target_name == ZEPHRA_CATALOG_FILE) return Kind::codex_catalog;
  } else if (tool == TOOL_CLAUDE_CODE) {
    if (target_name == "settings.json") return Kind::claude_settings;
  } else if (tool == TOOL_CLAUDE_DESKTOP) {
    if (target_name == META_FILE_NAME) return Kind::desktop_meta;
    if (target_name.size() > 5 && target_name.ends_with(".json") &&
        is_profile_id(std::string_view(target_name).substr(0, target_name.size() - 5)))
      return Kind::desktop_profile;
  }
  return std::nullopt;
}

// The number of nanoseconds in the name; the modification time when the name
// holds none (a copy renamed by hand).
long long saved_time_ns(const fs::path& path, std::string_view suffix) {
  if (!suffix.empty() && suffix.size() <= 19 &&
      std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::stoll(std::string(suffix));
  return platform::modification_time_ns(path);
}

// An entry named like a backup that is not one of ours, and why.
struct Ignored {
  std::string id;
  std::string reason;
};

// Adds the backups in `folder` that `match` names ({kind, target} from the
// file name before the marker); entries named so that cannot be a copy of the
// file go to `ignored`.
template <typename Match>
void scan_folder(const fs::path& folder, const Match& match, std::vector<BackupEntry>& entries,
                 std::vector<Ignored>& ignored) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
    throw fs::filesystem_error("list backups", folder, ec);
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("list backups", folder, ec);
    const fs::path& path = it->path();
    const std::string name = platform::path_to_utf8(path.filename());
    const auto marker = name.find(BACKUP_MARKER);
    if (marker == std::string::npos || marker == 0) continue;
    const auto found = match(name.substr(0, marker));
    if (!found) continue;
    if (std::any_of(entries.begin(), entries.end(), [&](const BackupEntry& e) { return e.path == path; }))
      continue;
    // Only plain files that hold something: a link, a folder or an empty file
    // named like a backup is not a copy of ours, and is never offered.
    std::error_code kind_ec;
    const fs::file_status status = fs::symlink_status(path, kind_ec);
    if (kind_ec) continue;
    if (!fs::is_regular_file(status)) {
      ignored.push_back({name, fs::is_symlink(status)     ? "é um link, não uma cópia"
                               : fs::is_directory(status) ? "é uma pasta, não uma cópia"
                                                          : "não é um arquivo comum"});
      continue;
    }
    const auto size = fs::file_size(path, kind_ec);
    if (kind_ec) continue;
    if (size == 0) {
      ignored.push_back({name, "está vazia"});
      continue;
    }
    entries.push_back({name, path, found->second, found->first,
                       saved_time_ns(path, std::string_view(name).substr(marker + BACKUP_MARKER.size())),
                       size});
  }
}

std::vector<BackupEntry> scan(std::string_view tool, std::vector<Ignored>& ignored) {
  const fs::path folder = tool_folder(tool);
  std::vector<BackupEntry> entries;
  scan_folder(
      folder,
      [&](const std::string& target_name) -> std::optional<std::pair<Kind, fs::path>> {
        const auto kind = kind_of(tool, target_name);
        if (!kind) return std::nullopt;
        return std::pair{*kind, folder / platform::path_from_utf8(target_name)};
      },
      entries, ignored);
  // A linked configuration is backed up beside the file the link names, under
  // that file's name; those copies put back the linked configuration.
  if (tool != TOOL_CLAUDE_DESKTOP) {
    const fs::path config = config_path_for(tool);
    std::optional<fs::path> real;
    try {
      real = write_target(config);
    } catch (const ZephraEngineError&) {
      // A link to nothing or a loop: no real file, so no copies beside it.
    }
    if (real && *real != config) {
      const Kind kind = tool == TOOL_CODEX ? Kind::codex_config : Kind::claude_settings;
      const std::string real_name = platform::path_to_utf8(real->filename());
      scan_folder(
          real->parent_path(),
          [&](const std::string& target_name) -> std::optional<std::pair<Kind, fs::path>> {
            if (target_name != real_name) return std::nullopt;
            return std::pair{kind, config};
          },
          entries, ignored);
    }
  }
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    if (a.saved_ns != b.saved_ns) return a.saved_ns > b.saved_ns;
    return a.id > b.id;
  });
  return entries;
}

std::vector<BackupEntry> scan(std::string_view tool) {
  std::vector<Ignored> ignored;
  return scan(tool, ignored);
}

BackupEntry find_backup(std::string_view tool, std::string_view id) {
  for (BackupEntry& entry : scan(tool))
    if (entry.id == id) return entry;
  throw Coded<ZephraEngineError>("not_found", "A cópia de segurança \"" + std::string(id) +
                                                  "\" não está entre as do " + tool_display_name(tool) +
                                                  ". Nada foi alterado.");
}

std::pair<std::string, std::string> local_times(long long ns) {
  const time_t seconds = static_cast<time_t>(ns / 1'000'000'000LL);
  tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char iso[40], offset[8], text[32];
  strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S", &local);
  strftime(offset, sizeof offset, "%z", &local);  // +hhmm
  strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  std::string zone = offset;
  if (zone.size() == 5) zone = zone.substr(0, 3) + ":" + zone.substr(3);
  return {std::string(iso) + zone, text};
}

// What a file of this kind holds, as the status would read it.
std::optional<ProviderView> classify(Kind kind, const std::string& bytes) {
  try {
    const std::string text = decode_text(bytes);
    switch (kind) {
      case Kind::codex_config:
        return codex_provider(toml::parse_plain(text));
      case Kind::claude_settings:
        return claude_code_provider(parse_json(text));
      case Kind::desktop_profile:
        return desktop_profile_provider(parse_json(text));
      case Kind::desktop_meta: {
        const Json meta = parse_json(text);
        const Json& applied = member_or_null(meta, "appliedId");
        if (!is_profile_id(applied)) return ProviderView{"account", "anthropic"};
        const fs::path profile = profile_path(config_library(), applied.get<std::string>());
        return desktop_profile_provider(_read_json_object(profile));
      }
      case Kind::codex_catalog:
        return std::nullopt;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The backup's content must be a file of its kind, or the tool would be left
// with a file it cannot read.
bool valid_content(Kind kind, const std::string& bytes) {
  try {
    const std::string text = decode_text(bytes);
    if (kind == Kind::codex_config) {
      toml::parse_plain(text);
      return true;
    }
    return parse_json(text).is_object();
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string file_text_for_diff(const fs::path& path, std::string_view id) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  try {
    return decode_text(read_file_bytes(path));
  } catch (const MalformedDataError&) {
    throw Coded<ZephraEngineError>("not_text",
                                   "A cópia de segurança \"" + std::string(id) +
                                       "\" ou o arquivo atual não é texto UTF-8; não há comparação "
                                       "linha a linha.");
  }
}

// The tool's own configuration as the capture reads it, or nothing.
std::optional<Json> capture_view(std::string_view tool, Kind kind, const std::string& bytes) {
  try {
    const std::string text = decode_text(bytes);
    if (kind == Kind::codex_config) return codex_capture_view(text);
    if (kind == Kind::claude_settings) {
      Json settings = parse_json(text);
      if (settings.contains("env") && !settings["env"].is_object()) return std::nullopt;
      return settings;
    }
  } catch (const std::exception&) {
  }
  (void)tool;
  return std::nullopt;
}

}  // namespace

fs::path tool_folder(std::string_view tool) {
  if (tool == TOOL_CLAUDE_DESKTOP) return config_library();
  return config_path_for(tool).parent_path();
}

Json list_backups(std::string_view tool) {
  if (!is_supported_tool(tool)) throw ZephraEngineError(std::string(UNSUPPORTED_TOOL_TEXT));
  Json listed = Json::array();
  // Where the copies really are: a linked configuration's sit beside the
  // file the link names, which may be another folder.
  Json folders = Json::array();
  std::vector<Ignored> ignored;
  for (const BackupEntry& entry : scan(tool, ignored)) {
    const Json parent = native_path_text(entry.path.parent_path());
    if (std::find(folders.begin(), folders.end(), parent) == folders.end()) folders.push_back(parent);
    Json item = Json::object();
    item["id"] = entry.id;
    item["file"] = platform::path_to_utf8(entry.target.filename());
    item["path"] = native_path_text(entry.path);
    item["target_path"] = native_path_text(entry.target);
    const auto [iso, text] = local_times(entry.saved_ns);
    item["saved_at"] = iso;
    item["saved_at_text"] = text;
    item["size"] = entry.size;
    std::optional<ProviderView> view;
    if (entry.kind != Kind::codex_catalog) {
      try {
        view = classify(entry.kind, read_file_bytes(entry.path));
      } catch (const std::exception&) {
      }
    }
    item["mode"] = view ? Json(view->mode) : Json(nullptr);
    item["provider"] = view && !view->provider.empty() ? Json(view->provider) : Json(nullptr);
    listed.push_back(std::move(item));
  }
  Json result = Json::object();
  result["folder"] = native_path_text(tool_folder(tool));
  if (folders.empty()) folders.push_back(result["folder"]);
  result["folders"] = std::move(folders);
  result["backups"] = std::move(listed);
  result["kept"] = backups_kept_text(tool);
  Json passed_over = Json::array();
  for (const Ignored& odd : ignored) passed_over.push_back(Json{{"id", odd.id}, {"reason", odd.reason}});
  result["ignored"] = std::move(passed_over);
  return result;
}

std::string backups_kept_text(std::string_view tool) {
  const std::string newest = "Ficam as " + std::to_string(BACKUPS_KEPT_PER_FILE) + " cópias mais recentes de cada arquivo";
  if (tool == TOOL_CLAUDE_DESKTOP)
    return "As cópias da biblioteca do Claude Desktop são todas guardadas.";
  return newest + " e, da configuração, também a mais recente na conta própria e a mais recente em outro "
                  "provedor, que a volta usa; as mais antigas são apagadas a cada alteração. Cópias renomeadas à "
                  "mão nunca são apagadas.";
}

namespace {

// Whether the part of a backup's name after the marker is ours: the
// nanoseconds of its making, digits only.
bool named_by_us(std::string_view id) {
  const auto marker = id.find(BACKUP_MARKER);
  if (marker == std::string_view::npos) return false;
  const std::string_view digits = id.substr(marker + BACKUP_MARKER.size());
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool holds_gateway_key(const std::string& bytes) {
  return bytes.find("zp_live_") != std::string::npos || bytes.find("zp_test_") != std::string::npos;
}

// The copies of the tool's configuration that a return to the account or to
// the previous provider may need: newest first by modification time (as the
// capture scans them), the first on the account and the first on another
// provider, and of each place also the first that holds no gateway key.
std::vector<fs::path> copies_a_return_needs(std::string_view tool, Kind kind) {
  std::vector<fs::path> needed;
  std::optional<fs::path> account, other, account_keyless, other_keyless;
  for (const fs::path& path : backups_newest_first(config_path_for(tool))) {
    std::string bytes;
    try {
      bytes = read_file_bytes(path);
    } catch (const std::exception&) {
      continue;
    }
    const auto view = capture_view(tool, kind, bytes);
    if (!view) continue;
    const ConfigPlace place = config_place(tool, *view);
    if (place == ConfigPlace::gateway) continue;
    auto& newest = place == ConfigPlace::account ? account : other;
    auto& keyless = place == ConfigPlace::account ? account_keyless : other_keyless;
    if (!newest) newest = path;
    if (!keyless && !holds_gateway_key(bytes)) keyless = path;
    if (account && other && account_keyless && other_keyless) break;
  }
  for (const auto* found : {&account, &other, &account_keyless, &other_keyless})
    if (*found) needed.push_back(**found);
  return needed;
}

// Removes, of `copies` (one file's backups, newest first), those named by us
// beyond the newest BACKUPS_KEPT_PER_FILE that `needed` does not hold.
void remove_beyond_the_newest(const std::vector<fs::path>& copies, const std::vector<fs::path>& needed) {
  std::size_t kept = 0;
  for (const fs::path& copy : copies) {
    if (!named_by_us(platform::path_to_utf8(copy.filename()))) continue;
    if (kept < BACKUPS_KEPT_PER_FILE) {
      ++kept;
      continue;
    }
    if (std::find(needed.begin(), needed.end(), copy) != needed.end()) continue;
    std::error_code ignored;
    fs::remove(copy, ignored);
  }
}

void prune_tool_files(std::string_view tool) {
  if (tool == TOOL_CLAUDE_DESKTOP) return;
  // One file's copies at a time, newest first by the time of the copy.
  std::vector<std::pair<fs::path, std::vector<fs::path>>> files;
  std::vector<Kind> kinds;
  for (const BackupEntry& entry : scan(tool)) {
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == entry.target; });
    if (it == files.end()) {
      files.push_back({entry.target, {}});
      kinds.push_back(entry.kind);
      it = files.end() - 1;
    }
    it->second.push_back(entry.path);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].second.size() <= BACKUPS_KEPT_PER_FILE) continue;
    const bool configuration = kinds[i] == Kind::codex_config || kinds[i] == Kind::claude_settings;
    remove_beyond_the_newest(files[i].second,
                             configuration ? copies_a_return_needs(tool, kinds[i]) : std::vector<fs::path>{});
  }
}

void prune_record_copies(std::string_view tool) {
  const fs::path record = _state_path(tool);
  std::vector<BackupEntry> copies;
  std::vector<Ignored> ignored;
  const std::string record_name = platform::path_to_utf8(record.filename());
  scan_folder(
      record.parent_path(),
      [&](const std::string& target_name) -> std::optional<std::pair<Kind, fs::path>> {
        if (target_name != record_name) return std::nullopt;
        return std::pair{Kind::codex_catalog, record};  // the kind is not looked at
      },
      copies, ignored);
  std::sort(copies.begin(), copies.end(),
            [](const BackupEntry& a, const BackupEntry& b) { return a.saved_ns > b.saved_ns; });
  std::vector<fs::path> paths;
  for (const BackupEntry& copy : copies) paths.push_back(copy.path);
  remove_beyond_the_newest(paths, {});
}

}  // namespace

void prune_backups(std::string_view tool) {
  // Pruning follows a write that succeeded: it never turns it into a failure.
  try {
    prune_tool_files(tool);
  } catch (const std::exception&) {
  }
  try {
    prune_record_copies(tool);
  } catch (const std::exception&) {
  }
}

std::vector<DiffLine> line_diff(const std::vector<std::string>& from, const std::vector<std::string>& to,
                                std::size_t max_cells) {
  std::size_t head = 0;
  while (head < from.size() && head < to.size() && from[head] == to[head]) ++head;
  std::size_t tail = 0;
  while (tail < from.size() - head && tail < to.size() - head &&
         from[from.size() - 1 - tail] == to[to.size() - 1 - tail])
    ++tail;
  const std::size_t n = from.size() - head - tail, m = to.size() - head - tail;
  std::vector<DiffLine> out;
  for (std::size_t i = 0; i < head; ++i) out.push_back({'=', from[i]});
  if ((n + 1) * (m + 1) > max_cells) {
    for (std::size_t i = 0; i < n; ++i) out.push_back({'-', from[head + i]});
    for (std::size_t j = 0; j < m; ++j) out.push_back({'+', to[head + j]});
  } else {
    // lcs[i][j]: the longest common run of from[head+i..] and to[head+j..].
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        at(i, j) =
            from[head + i] == to[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
      if (from[head + i] == to[head + j]) {
        out.push_back({'=', from[head + i]});
        ++i, ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        out.push_back({'-', from[head + i++]});
      } else {
        out.push_back({'+', to[head + j++]});
      }
    }
    for (; i < n; ++i) out.push_back({'-', from[head + i]});
    for (; j < m; ++j) out.push_back({'+', to[head + j]});
  }
  for (std::size_t k = from.size() - tail; k < from.size(); ++k) out.push_back({'=', from[k]});
  return out;
}

std::string mask_secrets(std::string_view line) {
  static const std::regex gateway_key(R"(zp_(live|test)_[A-Za-z0-9_-]+)");
  static const std::regex secret_member(
      R"re(((?:"[^"]*(?:token|key|secret|password|auth)[^"]*"|[A-Za-z0-9_.-]*(?:token|key|secret|password|auth)[A-Za-z0-9_.-]*)\s*[:=]\s*)("[^"]*"|'[^']*'))re",
      std::regex::icase);
  std::string text = std::regex_replace(std::string(line), gateway_key, "zp_$1_••••");
  return std::regex_replace(text, secret_member, "$1\"••••\"");
}

Json diff_backup(std::string_view tool, std::string_view id) {
  if (!is_supported_tool(tool)) throw ZephraEngineError(std::string(UNSUPPORTED_TOOL_TEXT));
  const BackupEntry entry = find_backup(tool, id);
  const auto current = split_lines(file_text_for_diff(entry.target, id));
  const auto backup = split_lines(file_text_for_diff(entry.path, id));
  constexpr std::size_t MAX_LINES = 5000;
  const auto diff = line_diff(current, backup);
  Json lines = Json::array();
  bool identical = true;
  for (const DiffLine& line : diff) {
    identical = identical && line.op == '=';
    if (lines.size() < MAX_LINES)
      lines.push_back(Json{{"op", std::string(1, line.op)}, {"text", mask_secrets(line.text)}});
  }
  Json result = Json::object();
  result["id"] = entry.id;
  result["path"] = native_path_text(entry.path);
  result["target_path"] = native_path_text(entry.target);
  result["identical"] = identical;
  result["truncated"] = diff.size() > MAX_LINES;
  result["lines"] = std::move(lines);
  return result;
}

Json restore_backup(std::string_view tool, std::string_view id) {
  if (!is_supported_tool(tool)) throw ZephraEngineError(std::string(UNSUPPORTED_TOOL_TEXT));
  const BackupEntry entry = find_backup(tool, id);
  const std::string bytes = read_file_bytes(entry.path);
  if (!valid_content(entry.kind, bytes))
    throw Coded<ZephraEngineError>("invalid_backup",
                                   "A cópia de segurança \"" + entry.id +
                                       "\" não é um arquivo válido e não foi restaurada. Nada "
                                       "foi alterado.");
  std::error_code ec;
  const bool exists = fs::exists(entry.target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("read", entry.target, ec);

  Json details = Json::object();
  details["tool"] = std::string(tool);
  details["id"] = entry.id;
  details["restored_path"] = native_path_text(entry.target);
  details["backup_path"] = nullptr;
  details["changed"] = false;
  details["recaptured"] = false;
  if (exists && read_file_bytes(entry.target) == bytes) return details;

  // A configuration of the user's own (not on the gateway) becomes what a
  // return to the account or to the previous provider puts back. The record
  // is updated before the file changes, as every connection does.
  // A file that holds no gateway key gets the backup's own permissions back;
  // otherwise group and other stay out, as for every write of the key.
  std::optional<unsigned> mode;
  const auto view = capture_view(tool, entry.kind, bytes);
  if (view && !is_on_gateway(tool, *view) && bytes.find("zp_live_") == std::string::npos &&
      bytes.find("zp_test_") == std::string::npos)
    mode = platform::file_mode(entry.path);
  if (view && !is_on_gateway(tool, *view)) {
    Json record;
    try {
      record = read_state(tool);
    } catch (const ZephraEngineError&) {
      record = Json::object();  // unreadable: the next connection captures anew
    }
    if (!record.empty()) {
      // Into the memory of its kind: the account's, or the previous provider's.
      const bool account = take_capture(tool, record, *view) == ConfigPlace::account;
      _save_state(tool, record);
      details["recaptured"] = true;
      details["recaptured_for"] = account ? "account" : "previous";
    }
  }
  const auto backup = _backup(entry.target);
  _atomic_write(entry.target, bytes, mode);
  details["backup_path"] = backup ? Json(*backup) : Json(nullptr);
  details["changed"] = true;
  prune_backups(tool);
  return details;
}

}  // namespace zephra
