#pragma once
// The command line and the console as UTF-8 on every system.
#include <string>
#include <vector>

namespace zephra::platform {

// The program's arguments (without the program's own name) as UTF-8. On
// Windows they are read from the wide command line, so names such as "ação"
// arrive whole whatever the console's code page; elsewhere argv as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// On Windows: standard output and error take bytes as written (UTF-8, LF
// line ends, no translation) and the console shows UTF-8 until the program
// ends (the code page it had is put back then). Nothing elsewhere.
void prepare_console();

}  // namespace zephra::platform
