/*
 * Joins fixed names onto the platform's program data folder, without checking that the files
 * exist.
 */
#include "app/data_dir.h"

#include "platform/program_dirs.h"

namespace zephra::app {
namespace fs = std::filesystem;

fs::path CURRENT_DIR() { return platform::program_data_dir(); }
fs::path UI_DIR() { return CURRENT_DIR() / "ui"; }
fs::path page_file() { return UI_DIR() / "index.html"; }
fs::path icon_file() { return CURRENT_DIR() / "zephra.ico"; }

}  // namespace zephra::app
