/*
 * Runs the policy check against fake hives instead of the real registry. FakeHives supplies a
 * reader that returns prepared names and records which hive was asked, so the tests can check the
 * order of the lookups as well as the verdict. The table covers combinations of both hives; the
 * single tests cover early exit, system errors and the replacement of the reader.
 */
#include "desktop/policy.h"

#include <gtest/gtest.h>

#include <map>
#include <system_error>

#include "core/errors.h"

namespace zephra {
namespace {

using platform::RegistryHive;
using Names = std::optional<std::vector<std::string>>;

// A fake registry: each hive either has no policy key or a key with these value names.
struct FakeHives {
  Names machine;
  Names user;
  std::vector<RegistryHive> asked;
  // The returned reader points back to this object, so the object must stay alive and in place for
  // as long as the reader is used.
  PolicyReader reader() {
    return [this](RegistryHive hive) {
      asked.push_back(hive);
      return hive == RegistryHive::local_machine ? machine : user;
    };
  }
};

struct PolicyCase {
  // Used as the test name as well, so only letters, digits and underscores will do.
  const char* label;
  Names machine;
  Names user;
  bool blocks;
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.label; }

class PolicyTable : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyTable, RefusesExactlyTheBlockingKeys) {
  const PolicyCase& c = GetParam();
  FakeHives hives{c.machine, c.user, {}};
  if (c.blocks) {
    try {
      check_managed_policy(hives.reader());
      FAIL() << "expected a refusal";
    } catch (const ZephraEngineError& e) {
      EXPECT_EQ(e.what(), std::string(MANAGED_POLICY_TEXT));
    }
  } else {
    EXPECT_NO_THROW(check_managed_policy(hives.reader()));
    // Without a refusal both hives must have been asked, the machine first. An empty machine hive
    // does not end the search.
    EXPECT_EQ(hives.asked, (std::vector<RegistryHive>{RegistryHive::local_machine, RegistryHive::current_user}));
  }
}

using V = std::vector<std::string>;
// Taken from the real list, so a name added there is covered here as well.
const std::vector<std::string> all_app_keys(APP_BEHAVIOR_KEYS.begin(), APP_BEHAVIOR_KEYS.end());

// One blocking name is enough, wherever it stands: in the last row the first name is allowed and
// the second still leads to a refusal. The rows with "ReleaseChannel" show that a difference in
// case alone blocks.
INSTANTIATE_TEST_SUITE_P(
    Hives, PolicyTable,
    ::testing::Values(PolicyCase{"no_key_anywhere", std::nullopt, std::nullopt, false},
                      PolicyCase{"empty_keys", V{}, V{}, false},
                      PolicyCase{"update_values_only", V{"releaseChannel", "disableAutoUpdates"}, std::nullopt, false},
                      PolicyCase{"all_ten_app_values_in_both", all_app_keys, all_app_keys, false},
                      PolicyCase{"case_variant_machine", V{"ReleaseChannel"}, std::nullopt, true},
                      PolicyCase{"case_variant_user", std::nullopt, V{"ReleaseChannel"}, true},
                      PolicyCase{"default_value_machine", V{""}, std::nullopt, true},
                      PolicyCase{"default_value_user", V{}, V{"releaseChannel", ""}, true},
                      PolicyCase{"other_value_user", V{"releaseChannel"}, V{"inferenceProvider"}, true},
                      PolicyCase{"other_value_machine", V{"disableAutoUpdates", "managedMcpServers"}, V{}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ManagedPolicy, MachineHiveFirstAndARefusalStopsThere) {
  FakeHives hives{V{"someOrgValue"}, V{}, {}};
  EXPECT_THROW(check_managed_policy(hives.reader()), ZephraEngineError);
  // The user hive is missing from the record because the exception leaves the loop at the first
  // hive.
  EXPECT_EQ(hives.asked, std::vector<RegistryHive>{RegistryHive::local_machine});
}

TEST(ManagedPolicy, RegistryErrorsOtherThanAMissingKeyPassThrough) {
  // The machine hive reports no key, so the check moves on to the user hive and meets the error
  // there.
  PolicyReader denied = [](RegistryHive hive) -> Names {
    if (hive == RegistryHive::current_user) throw std::system_error(5, std::system_category(), "RegOpenKeyExW");
    return std::nullopt;
  };
  EXPECT_THROW(check_managed_policy(denied), std::system_error);
}

TEST(ManagedPolicy, ScopedReaderReplacesThePlatformRegistryAndIsPutBack) {
  {
    // Declared before the scope and so destroyed after it, which keeps the installed reader from
    // outliving the hives it points to.
    FakeHives hives{std::nullopt, V{"ReleaseChannel"}, {}};
    ScopedPolicyReader scope(hives.reader());
    EXPECT_THROW(check_managed_policy(), ZephraEngineError);
    // The blocking name is in the second hive, so both had to be asked.
    EXPECT_EQ(hives.asked.size(), 2u);
  }
#ifndef _WIN32
  // Off Windows the platform has no policy store, so nothing blocks.
  EXPECT_NO_THROW(check_managed_policy());
#endif
}

TEST(ManagedPolicy, AppBehaviourNamesAreCaseSensitive) {
  EXPECT_TRUE(is_app_behavior_key("installedUpdateEnforcementEnabled"));
  EXPECT_FALSE(is_app_behavior_key("InstalledUpdateEnforcementEnabled"));
  EXPECT_FALSE(is_app_behavior_key(""));
  // A trailing space is enough to make a name unknown, as nothing is trimmed.
  EXPECT_FALSE(is_app_behavior_key("releaseChannel "));
}

}  // namespace
}  // namespace zephra
