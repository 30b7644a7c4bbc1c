/*
 * Checks that off Windows both hives report an absent key, which differs from an empty list of
 * names.
 */
#include "platform/policy_registry.h"

#include <gtest/gtest.h>

namespace zephra::platform {
namespace {

#ifndef _WIN32
TEST(PolicyRegistry, NoPolicyStoreOffWindows) {
  EXPECT_FALSE(read_policy_value_names(RegistryHive::local_machine).has_value());
  EXPECT_FALSE(read_policy_value_names(RegistryHive::current_user).has_value());
}
#endif

}  // namespace
}  // namespace zephra::platform
