#pragma once
// Claude Desktop's local profile library: the index "_meta.json" and the
// profile files beside it, in the folder given by config_library().
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/vocabulary.h"  // config_library()

namespace zephra {

// Name of our profile's index entry and the deployment name the app shows.
inline constexpr std::string_view DISPLAY_NAME = "Cliente Zephra Ondara";
// A profile id, matched against the whole text (is_profile_id implements it).
inline constexpr std::string_view UUID_PATTERN = "[a-fA-F0-9]{8}(?:-[a-fA-F0-9]{4}){3}-[a-fA-F0-9]{12}\\Z";
inline constexpr std::string_view META_FILE_NAME = "_meta.json";

inline constexpr std::string_view INVALID_LIBRARY_TEXT =
    "A biblioteca de perfis do Claude Desktop está inválida. Os arquivos existentes foram preservados.";
inline constexpr std::string_view ORGANIZATION_LINK_TEXT =
    "O Claude está vinculado a uma configuração de organização. Esse vínculo foi preservado; desconecte-o "
    "antes de ativar um perfil local Zephra.";

// True when the whole text matches UUID_PATTERN: 8-4-4-4-12 ASCII hex digits
// of either case, nothing before or after (not even a line break).
bool is_profile_id(std::string_view text);
bool is_profile_id(const Json& value);  // false for anything but a string
inline bool is_profile_id(const std::string& text) { return is_profile_id(std::string_view(text)); }
inline bool is_profile_id(const char* text) { return is_profile_id(std::string_view(text)); }

// The index file and a profile file of the library.
std::filesystem::path meta_path(const std::filesystem::path& library);
std::filesystem::path profile_path(const std::filesystem::path& library, std::string_view id);

// Reads and checks the index. A missing file is {"entries": []}; an index
// without "entries" gets an empty array as its last member (in memory only).
// Throws ZephraEngineError with INVALID_LIBRARY_TEXT when "entries" is not an
// array of objects whose "id" is a profile id, then ORGANIZATION_LINK_TEXT when
// "hybridPointer" is set; malformed JSON fails with the file primitives' text.
Json _read_meta(const std::filesystem::path& library);

// A gateway profile of ours: "inferenceProvider" is "gateway" and
// "inferenceGatewayBaseUrl" is a recognised gateway root.
bool is_gateway_profile(const Json& profile);

}  // namespace zephra
