/*
 * Passes the arguments on unchanged, without the program's name, and leaves the console alone.
 */
#include "platform/console.h"

namespace zephra::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // With argc 0 the range is empty instead of starting past its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepare_console() {}

}  // namespace zephra::platform
