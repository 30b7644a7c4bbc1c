#pragma once
// Where the program finds its own data files: the folder of its executable,
// never the working folder (a shortcut or a terminal may start it anywhere).
#include <filesystem>
#include <string_view>

namespace zephra::app {

std::filesystem::path CURRENT_DIR();  // the executable's folder
std::filesystem::path UI_DIR();       // CURRENT_DIR / "ui"
std::filesystem::path page_file();    // UI_DIR / "index.html"
std::filesystem::path icon_file();    // CURRENT_DIR / "zephra.ico"

inline constexpr std::string_view MISSING_PAGE_TEXT =
    "Interface Zephra Ondara não encontrada. Baixe novamente o instalador oficial.";

}  // namespace zephra::app
