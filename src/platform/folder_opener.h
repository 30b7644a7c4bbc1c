#pragma once
// Shows a folder in the system's file manager ("Abrir pasta").
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zephra::platform {

// True when the system reports that it opened the folder. A path that is not
// an existing folder gives false without starting anything; a request that
// cannot be made at all (no opener program) throws std::system_error.
// `environment`: NAME=VALUE entries for the opener; nothing = this process's.
bool open_folder(const std::filesystem::path& folder,
                 const std::optional<std::vector<std::string>>& environment = std::nullopt);

}  // namespace zephra::platform
