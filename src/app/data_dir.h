#pragma once
// Where the program finds its own data files: its data folder, found from its
// executable's location (platform/program_dirs.h), never the working folder
// (a shortcut or a terminal may start it anywhere).
#include <filesystem>
#include <string_view>

namespace zephra::app {

std::filesystem::path CURRENT_DIR();  // the program's data folder
std::filesystem::path UI_DIR();       // CURRENT_DIR / "ui"
std::filesystem::path page_file();    // UI_DIR / "index.html"
std::filesystem::path icon_file();    // CURRENT_DIR / "zephra.ico"

inline constexpr std::string_view MISSING_PAGE_TEXT =
    "Interface Zephra Ondara não encontrada. Baixe novamente o instalador oficial.";

}  // namespace zephra::app
