#pragma once
// The independent second opinion on TOML we are about to write: toml++ parses
// the text too, and a refusal stops the write.
#include <string_view>

namespace zephra::toml {

// Throws MalformedDataError when toml++ refuses `text`. Never aborts, whatever
// the input (toml++'s internal assertions are turned into refusals).
void check_with_tomlplusplus(std::string_view text);

}  // namespace zephra::toml
