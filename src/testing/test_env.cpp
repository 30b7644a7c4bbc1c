/*
 * Gives tests a throwaway user folder with matching environment variables, and small helpers for
 * fixtures, files and failure codes. TempUser makes its folder with make_temp_dir and changes
 * variables through its ScopedEnv, which remembers the old values. Fixture lookups start from
 * source_dir and shared_dir, which read their variables afresh on each call and fall back to paths
 * relative to the current folder.
 */
#include "testing/test_env.h"

#include <fstream>
#include <system_error>

#include "core/coded_error.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zephra::testing {
namespace fs = std::filesystem;

void ScopedEnv::remember(const std::string& name) {
  // Only the first change of a name is remembered. If A is set to B and then to C, the destructor
  // brings back A, not B. A variable that was not set is saved as nullopt and is unset again at
  // the end.
  if (!saved_.count(name)) saved_[name] = platform::get_env(name);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  platform::set_env(name, value);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  platform::unset_env(name);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      platform::set_env(name, *value);
    else
      platform::unset_env(name);
  }
}

fs::path make_temp_dir(const std::string& prefix) {
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / (prefix + platform::random_hex(6));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name in use is passed
    // over and never shared. Errors also lead to another try, and after 100 tries the function
    // throws.
    if (fs::create_directory(p, ec)) return p;
  }
  throw std::runtime_error("could not create a temporary folder");
}

// Only the home and local folders are created. The XDG, Codex and Claude folders are just named in
// variables, so code under test meets them as missing until something makes them.
TempUser::TempUser() : root_(make_temp_dir()) {
  fs::create_directories(home());
  fs::create_directories(local_app_data());
  env_.set("HOME", home().string());
  env_.set("USERPROFILE", home().string());
  env_.set("LOCALAPPDATA", local_app_data().string());
  env_.set("XDG_DATA_HOME", (root_ / "xdg").string());
  env_.set("CODEX_HOME", codex_home().string());
  env_.set("CLAUDE_CONFIG_DIR", claude_home().string());
}

// The folder is removed while the variables still point into it; env_ restores them after this
// body, when the members are destroyed. Errors go into `ec` because a destructor must not throw.
TempUser::~TempUser() {
  std::error_code ec;
#ifdef _WIN32
  // Windows deletes no file marked read-only: tests mark some.
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
#endif
  fs::remove_all(root_, ec);
}

fs::path source_dir() {
  if (auto v = platform::get_env("ZEPHRA_SOURCE_DIR")) return *v;
  return fs::current_path();
}

fs::path shared_dir() {
  if (auto v = platform::get_env("ZEPHRA_SHARED_DIR")) return *v;
  return source_dir() / ".." / "shared";
}

std::optional<fs::path> shared_suite(std::string_view name) {
  const fs::path folder = shared_dir() / fs::path(std::string(name));
  std::error_code ec;
  // With `ec` a missing or unreadable folder counts as absent instead of throwing.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::string missing_suite_reason(std::string_view name) {
  return "suite " + std::string(name) + " not found at " + (shared_dir() / fs::path(std::string(name))).string() +
         " (set ZEPHRA_SHARED_DIR to the folder that holds it): skipped";
}

fs::path real_config(std::string_view tool, std::string_view name) {
  return source_dir() / "src" / "testing" / "fixtures" / "real-configs" / fs::path(std::string(tool)) /
         fs::path(std::string(name));
}

std::vector<fs::path> real_config_samples(std::string_view tool) {
  std::map<std::string, fs::path> by_name;
  // The repository's folder comes first, and emplace keeps the entry already there, so on equal
  // file names the repository's sample wins over the shared one. The map also provides the sorting
  // by name.
  std::vector<fs::path> folders = {real_config(tool, "")};
  if (auto shared = shared_suite("real-configs")) folders.push_back(*shared / fs::path(std::string(tool)));
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".toml" || ext == ".json"))
        by_name.emplace(entry.path().filename().string(), entry.path());
    }
  }
  std::vector<fs::path> out;
  for (auto& [name, path] : by_name) out.push_back(path);
  return out;
}

// Replaces backslashes on every system, also on POSIX, where one may be a legal character of a
// file name.
std::string forward_slashes(const fs::path& path) {
  std::string text = platform::path_to_utf8(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Binary mode keeps Windows from turning "\n" into "\r\n", so the file holds exactly these
  // bytes. An existing file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Looks only in the file's own folder and matches by prefix: for "a.toml" it finds
// "a.toml.bak-zephra-1". The order is that of the directory listing, which is unspecified, so sort
// before relying on it. A missing folder gives an empty list, and so does a bare file name, whose
// parent path is empty.
std::vector<fs::path> backups_of(const fs::path& file) {
  std::vector<fs::path> out;
  if (!fs::exists(file.parent_path())) return out;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(file.filename().string() + ".bak-zephra-")) out.push_back(e.path());
  return out;
}

// The handler for coded failures must stay first: handlers are tried in order, and a coded failure
// that is also a std::exception would otherwise be reported as uncoded.
std::string failure_code(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FailureCode& coded) {
    return coded.code();
  } catch (const std::exception& e) {
    return std::string("<uncoded> ") + e.what();
  }
  return "<none>";
}

}  // namespace zephra::testing
