// The policy registry reader on Win32, over keys this test creates with the
// registry API under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. The key is the
// real policy key, so the test runs only in a throwaway Wine prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "desktop/policy.h"
#include "platform/policy_registry.h"
#include "wine_host.h"

namespace zephra {
namespace {
using platform::RegistryHive;

// Writes values into the policy key of one registry hive, then checks both the names read back and
// the verdict of check_managed_policy. The suites are parameterized, so their tests run once for
// each hive. SetUp and TearDown clear the key in both hives, because the check is expected to pass
// only when neither holds a blocking value. Outside the throwaway prefix the tests skip and the
// key is left alone.
constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Policies\\Claude";

HKEY root_of(RegistryHive hive) { return hive == RegistryHive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Removes the key with its values and subkeys. The result is ignored because a missing key is the
// usual case here.
void delete_policy_key(HKEY root) { RegDeleteTreeW(root, kPolicyKey); }

// Creates the policy key with DWORD values of these names ("" = the default value).
void write_policy(HKEY root, const std::vector<std::wstring>& names, bool with_subkey = false) {
  HKEY key = nullptr;
  // An ASSERT in this void helper returns from the helper only; the calling test carries on and
  // fails at its own checks.
  ASSERT_EQ(RegCreateKeyExW(root, kPolicyKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  for (const auto& name : names) {
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
              ERROR_SUCCESS);
  }
  if (with_subkey) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, L"Nested", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), ERROR_SUCCESS);
    DWORD one = 1;
    // This name would count as blocking in the policy key itself, so a reader that went down into
    // subkeys would be caught.
    RegSetValueExW(sub, L"blockingButNested", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(sub);
  }
  RegCloseKey(key);
}

class PolicyRegistryTest : public ::testing::TestWithParam<RegistryHive> {
 protected:
  void SetUp() override {
    if (!wintest::in_throwaway_prefix())
      GTEST_SKIP() << "writes the machine's real policy key: runs only in the throwaway Wine prefix of "
                      "scripts/test-windows.sh";
    delete_policy_key(HKEY_LOCAL_MACHINE);
    delete_policy_key(HKEY_CURRENT_USER);
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the test, so the guard is repeated; without it a
    // skipped run would delete the machine's own policy.
    if (!wintest::in_throwaway_prefix()) return;
    delete_policy_key(HKEY_LOCAL_MACHINE);
    delete_policy_key(HKEY_CURRENT_USER);
  }
  HKEY root() const { return root_of(GetParam()); }
  RegistryHive other() const {
    return GetParam() == RegistryHive::local_machine ? RegistryHive::current_user : RegistryHive::local_machine;
  }
};

// Turns the check into a text that can be compared: empty when it passes, the message when it
// refuses. Any other exception type escapes and fails the test.
std::string policy_error() {
  try {
    check_managed_policy();
  } catch (const ZephraEngineError& e) {
    return e.what();
  }
  return "";
}

TEST_P(PolicyRegistryTest, MissingKeyReadsAsAbsentAndPasses) {
  EXPECT_EQ(platform::read_policy_value_names(GetParam()), std::nullopt);
  EXPECT_EQ(policy_error(), "");
}

TEST_P(PolicyRegistryTest, KeyWithoutValuesPassesAndSubkeysAreNotLookedAt) {
  write_policy(root(), {}, /*with_subkey=*/true);
  // An existing key without values gives an empty list, while a missing key gives nullopt.
  EXPECT_EQ(platform::read_policy_value_names(GetParam()), std::vector<std::string>{});
  EXPECT_EQ(platform::read_policy_value_names(other()), std::nullopt);
  EXPECT_EQ(policy_error(), "");
}

TEST_P(PolicyRegistryTest, AppBehaviourValuesOnlyPass) {
  write_policy(root(), {L"releaseChannel", L"disableAutoUpdates"});
  auto names = platform::read_policy_value_names(GetParam());
  ASSERT_TRUE(names.has_value());
  // The registry promises no order for value names, so they are sorted before the comparison.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"disableAutoUpdates", "releaseChannel"}));
  EXPECT_EQ(policy_error(), "");
}

struct BlockingCase {
  const char* label;
  std::wstring name;
  std::string utf8;
};

// Takes over the hive handling but is a suite of its own, so the tests of the base class are not
// run a second time.
class PolicyBlockedTest : public PolicyRegistryTest {
 protected:
  void expect_blocked(const std::wstring& name, const std::string& utf8) {
    // Beside an app-behaviour value (value names are case-insensitive in the
    // registry, so not beside "releaseChannel" itself).
    write_policy(root(), {L"disableAutoUpdates", name});
    const auto names = platform::read_policy_value_names(GetParam());
    ASSERT_TRUE(names.has_value());
    EXPECT_NE(std::find(names->begin(), names->end(), utf8), names->end()) << "the name as stored, case kept";
    EXPECT_EQ(policy_error(), MANAGED_POLICY_TEXT);
  }
};

TEST_P(PolicyBlockedTest, DefaultValueBlocks) { expect_blocked(L"", ""); }
// The registry ignores case, but the check does not: "releaseChannel" passes above and
// "ReleaseChannel" blocks.
TEST_P(PolicyBlockedTest, UpperCaseVariantOfAnAppBehaviourNameBlocks) {
  expect_blocked(L"ReleaseChannel", "ReleaseChannel");
}
TEST_P(PolicyBlockedTest, AnyOtherNameBlocks) { expect_blocked(L"inferenceProvider", "inferenceProvider"); }
TEST_P(PolicyBlockedTest, NonAsciiAndLongNamesAreReadWhole) {
  // The name has 13 + 300 = 313 UTF-16 units and 315 bytes in UTF-8, as two letters take two bytes
  // each. A buffer of 256 characters would be too short for it.
  const std::wstring long_name = L"configura\u00E7\u00E3o-" + std::wstring(300, L'n');
  expect_blocked(long_name, "configura\xC3\xA7\xC3\xA3o-" + std::string(300, 'n'));
}

const auto kHives = ::testing::Values(RegistryHive::local_machine, RegistryHive::current_user);
// Supplies the last part of the test name, as in
// Win32/PolicyRegistryTest.AppBehaviourValuesOnlyPass/HKLM.
std::string hive_name(const ::testing::TestParamInfo<RegistryHive>& info) {
  return info.param == RegistryHive::local_machine ? "HKLM" : "HKCU";
}
INSTANTIATE_TEST_SUITE_P(Win32, PolicyRegistryTest, kHives, hive_name);
INSTANTIATE_TEST_SUITE_P(Win32, PolicyBlockedTest, kHives, hive_name);

}  // namespace
}  // namespace zephra
