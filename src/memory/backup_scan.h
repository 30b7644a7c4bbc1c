#pragma once
// Finding the backups of a configuration file: entries of its folder named
// NAME.bak-zephra... (names compared without regard to case, as Windows
// does), newest modification time first.
#include <filesystem>
#include <vector>

namespace zephra {

// Every modification time is read before this returns. Only non-empty regular
// files count: links, folders, empty files and entries that vanish or cannot
// be examined meanwhile are passed over. A missing folder has no backups; a
// folder that cannot be listed fails the scan (filesystem_error). A
// configuration that is a symbolic link is looked up beside the file the link
// finally names, where its backups are.
std::vector<std::filesystem::path> backups_newest_first(const std::filesystem::path& config_path);

}  // namespace zephra
