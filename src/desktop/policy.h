#pragma once
// Organization policy: Claude Desktop lets policy values override local
// profiles, except a fixed set of values that only steer the app's own
// behaviour (updates, proxy). A blocking value makes us refuse to touch the
// profile library.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/policy_registry.h"

namespace zephra {

inline constexpr std::array<std::string_view, 10> APP_BEHAVIOR_KEYS = {
    "egressProxyUrl",
    "egressProxyPacUrl",
    "releaseChannel",
    "disableAutoUpdates",
    "updateViaUpdatesHost",
    "relaunchEnforcementHours",
    "autoUpdaterEnforcementHours",
    "configRecheckIntervalMinutes",
    "installedUpdateEnforcementHours",
    "installedUpdateEnforcementEnabled",
};

inline constexpr std::string_view MANAGED_POLICY_TEXT =
    "Este Claude Desktop possui uma política de organização que tem prioridade sobre perfis locais. A "
    "política foi preservada. Peça ao administrador para configurar o gateway Zephra.";

// Exact, case-sensitive membership in APP_BEHAVIOR_KEYS.
bool is_app_behavior_key(std::string_view name);

// Reads the value names of the policy key in one hive (nothing = no key).
using PolicyReader = std::function<std::optional<std::vector<std::string>>(platform::RegistryHive)>;

// Looks at HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER, through the current
// policy reader (the platform's registry unless a test or the demo replaced
// it). Returns when nothing blocks local profiles; otherwise throws
// ZephraEngineError(MANAGED_POLICY_TEXT). Registry failures other than a
// missing key pass through as std::system_error.
void check_managed_policy();
void check_managed_policy(const PolicyReader& reader);

// Replaces the policy reader for the scope's lifetime (tests, demo sandbox).
class ScopedPolicyReader {
 public:
  explicit ScopedPolicyReader(PolicyReader reader);
  ~ScopedPolicyReader();
  ScopedPolicyReader(const ScopedPolicyReader&) = delete;
  ScopedPolicyReader& operator=(const ScopedPolicyReader&) = delete;

 private:
  std::shared_ptr<const PolicyReader> previous_;
};

}  // namespace zephra
