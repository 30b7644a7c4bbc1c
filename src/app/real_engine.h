#pragma once
// The engine the window and the CLI run: the gateway, the connections layer
// and the system browser.
#include <optional>
#include <string>
#include <vector>

#include "app/engine.h"

namespace zephra::app {

// `browser_environment`: the environment the browser starts with (NAME=VALUE
// entries); nothing = this process's own.
Engine make_real_engine(std::optional<std::vector<std::string>> browser_environment = std::nullopt);

}  // namespace zephra::app
