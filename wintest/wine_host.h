#pragma once
// What the Windows tests need to know about where they run.
#include <filesystem>

namespace zephra::wintest {

// True inside Wine (its ntdll exports wine_get_version).
bool running_under_wine();

// True only when scripts/test-windows.sh runs us in a Wine prefix it created
// and will delete: tests that change machine-wide state (HKLM, file
// associations) run only then, never on a real Windows machine.
bool in_throwaway_prefix();

// The helper child program built beside this test executable.
std::filesystem::path child_program();

}  // namespace zephra::wintest
