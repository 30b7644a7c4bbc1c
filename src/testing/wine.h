#pragma once
// Whether the tests run inside Wine, which runs the Windows programs on this
// machine but lacks parts of Windows (it has one user, its data protection
// does not check integrity, its CreateSymbolicLinkW makes nothing). Needs
// nothing but the system: the Windows seam tests (wintest/) use it too.

namespace zephra::testing {

// True inside Wine (its ntdll exports wine_get_version); false on a real
// Windows and off Windows.
bool running_under_wine();

}  // namespace zephra::testing

// Skips the running test under Wine only; on a real Windows it runs. `reason`
// says what Wine lacks, and the case is one of the manual tests on Windows.
#define ZEPHRA_SKIP_UNDER_WINE(reason) \
  if (::zephra::testing::running_under_wine()) GTEST_SKIP() << "Wine: " << reason
