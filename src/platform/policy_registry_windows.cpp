/*
 * Lists the value names directly under the policy key of one hive. The key is opened into a
 * KeyHandle, which closes it on return or exception, then asked for its value count and longest
 * name; these bound the loop and size the buffer that fetch the names. An absent key gives nullopt
 * and a key without values an empty list.
 */
#include "platform/policy_registry.h"

#include <windows.h>

#include <system_error>

#include "platform/wide.h"

namespace zephra::platform {
namespace {

class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

[[noreturn]] void throw_registry(LSTATUS status, const char* what) {
  // Registry functions return their Win32 code instead of setting GetLastError(), so the status is
  // passed in.
  throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

}  // namespace

std::optional<std::vector<std::string>> read_policy_value_names(RegistryHive hive) {
  HKEY root = hive == RegistryHive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  KeyHandle key;
  const std::wstring path = widen(std::string(CLAUDE_POLICY_KEY));
  LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.out());
  // A missing key (or a missing parent of it) means no policy in this hive.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) throw_registry(status, "RegOpenKeyExW");

  DWORD value_count = 0;
  DWORD longest_name = 0;
  status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &value_count,
                            &longest_name, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) throw_registry(status, "RegQueryInfoKeyW");

  std::vector<std::string> names;
  // The reported longest name leaves out the terminating null, hence one character more.
  std::wstring buffer(static_cast<size_t>(longest_name) + 1, L'\0');
  for (DWORD index = 0; index < value_count; ++index) {
    for (;;) {
      // RegEnumValueW takes the buffer's room in `length` and overwrites it with the name's
      // length, so it must be set again before another try.
      DWORD length = static_cast<DWORD>(buffer.size());
      status = RegEnumValueW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_MORE_DATA) {
        // A longer name appeared since the key was queried: grow and retry.
        buffer.resize(buffer.size() * 2 + 256);
        continue;
      }
      if (status == ERROR_SUCCESS) names.push_back(narrow(std::wstring(buffer.data(), length)));
      break;
    }
    // Values removed while we enumerate simply end the list.
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) throw_registry(status, "RegEnumValueW");
  }
  return names;
}

}  // namespace zephra::platform
