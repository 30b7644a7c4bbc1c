#pragma once
// The program's fixed values, in one place.
#include <array>
#include <string>
#include <string_view>

namespace zephra {

inline constexpr std::string_view ZEPHRA_VERSION = "2.4.5";
inline constexpr std::string_view ZEPHRA_USER_AGENT = "Zephra-Desktop/2.4.5";

// Gateway roots: https scheme and host only, no path, no trailing "/".
inline constexpr std::string_view ZEPHRA_PRIMARY_URL = "https://api.zephraondara.com.br";
inline constexpr std::string_view ZEPHRA_LEGACY_URL = "https://gateway.zephraondara.com.br";
inline constexpr std::string_view ZEPHRA_ALIAS_URL = "https://llm.zephraondara.com.br";

// Identifies the deployment we trust on the primary root (46 ASCII characters).
inline constexpr std::string_view ZEPHRA_DEPLOYMENT_ID = "zephra-ondara-br-prod-7f3c9a41e2d8b6057c1a9e4f";
static_assert(ZEPHRA_DEPLOYMENT_ID.size() == 46);

inline constexpr std::string_view ZEPHRA_SITE_URL = "https://zephraondara.com.br/";
inline constexpr std::string_view ZEPHRA_DOCS_URL = "https://zephraondara.com.br/docs/";

inline constexpr std::string_view ZEPHRA_PROVIDER_NAME = "zephra";
inline constexpr std::string_view ZEPHRA_CATALOG_FILE = "zephra-models.json";

// Root of the vendor's public API: a Claude Code pointed here is on its account.
inline constexpr std::string_view ANTHROPIC_PUBLIC_API_URL = "https://api.anthropic.com";

}  // namespace zephra
