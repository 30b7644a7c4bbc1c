#include "platform/policy_registry.h"

namespace zephra::platform {

// No registry here: nothing can override the local profiles.
std::optional<std::vector<std::string>> read_policy_value_names(RegistryHive) { return std::nullopt; }

}  // namespace zephra::platform
