#pragma once
// Read-only access to the organization policy key of Claude Desktop.
//
// Windows keeps the key in the registry under both HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER. Other systems have no policy store: both hives read as
// "key absent".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephra::platform {

enum class RegistryHive { local_machine, current_user };

inline constexpr std::string_view CLAUDE_POLICY_KEY = "SOFTWARE\\Policies\\Claude";

// Names of every value of CLAUDE_POLICY_KEY in `hive`, in enumeration order
// (subkeys are not looked at); the unnamed default value has the empty name.
// Nothing when the key does not exist. Any other registry failure (access
// denied, for example) is thrown as std::system_error.
std::optional<std::vector<std::string>> read_policy_value_names(RegistryHive hive);

}  // namespace zephra::platform
