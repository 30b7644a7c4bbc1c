#pragma once
// Connecting Claude Desktop to the gateway through a profile in its local
// library, and taking it back to the user's account.
//
// Both are all or nothing for the library files: any failure while they are
// written puts them back and starts the app again if it had been running.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/json.h"

namespace zephra {

inline constexpr std::string_view PROFILE_NOT_CONFIRMED_TEXT = "O Claude não confirmou o perfil aplicado.";
inline constexpr std::string_view OTHER_PROVIDER_ACTIVE_TEXT =
    "Outro provedor está ativo no Claude. Ele foi preservado. Desative esse perfil no próprio Claude antes de "
    "usar a conta.";
inline constexpr std::string_view DEPLOYMENT_SUBTITLE = "Gateway Zephra Ondara";

// Validates key and model, proves the model answers with one streamed test,
// writes the gateway profile and applies it, restarts the app and waits until
// it runs in gateway mode. Gives the details record.
Json configure_claude_desktop(std::string_view api_key, std::string_view selected_model);

// Un-applies our profile (the profile and its entry stay in the library),
// restarts the app and waits for account mode. With nothing applied it
// changes nothing and touches no process. Gives the account result.
Json disconnect_claude_desktop();

// A new profile id: a random (version 4) UUID, lower-case 8-4-4-4-12.
std::string new_profile_id();

// How the library files are written while the app is stopped (the default is
// _atomic_write). Tests replace it to make a write fail or go astray.
using LibraryWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

class ScopedLibraryWriter {
 public:
  explicit ScopedLibraryWriter(LibraryWriter writer);
  ~ScopedLibraryWriter();
  ScopedLibraryWriter(const ScopedLibraryWriter&) = delete;
  ScopedLibraryWriter& operator=(const ScopedLibraryWriter&) = delete;

 private:
  LibraryWriter previous_;
};

}  // namespace zephra
