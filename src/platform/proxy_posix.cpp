#include "platform/proxy.h"

namespace zephra::platform {

// libcurl applies https_proxy, all_proxy and no_proxy from the environment.
std::optional<ProxySettings> system_proxy() { return std::nullopt; }

}  // namespace zephra::platform
