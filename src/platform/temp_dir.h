#pragma once
// A new, private folder under the system's temporary folder (the demo's
// sandbox, the simulator's certificates): owner-only on POSIX, made afresh
// (never an existing folder) on both systems.
#include <filesystem>
#include <string_view>

namespace zephra::platform {

// Creates "<temp>/<prefix><random>" and returns it; throws
// std::filesystem::filesystem_error when it cannot.
std::filesystem::path make_private_temp_dir(std::string_view prefix);

}  // namespace zephra::platform
