#pragma once
// Sealing small secrets so that only the current user can open them again.
//
// Windows: the data-protection service of the logged-on user (CryptProtectData,
// no UI, no entropy, no description). Elsewhere: AES-256-GCM under a random
// 256-bit key kept in an owner-only file in the user's local data folder
// (LOCALAPPDATA/Zephra/keys/user.key), created on first sealing, and made
// anew when the file cannot be a key.
//
// The sealed bytes are opaque and belong to one platform; callers store them
// as they come (the connection store wraps them in Base64).
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zephra::platform {

// The platform refused to seal or open: data sealed by another user or machine,
// altered or truncated bytes, a missing user key, or any other refusal. The
// message never holds the data.
struct DataProtectionRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

#ifndef _WIN32
// The POSIX user key file is there but may not be read (permission refused,
// or another failure of the system): it is left as it is, and nothing is
// sealed or opened with another key.
struct UserKeyUnreadable : DataProtectionRefused {
  UserKeyUnreadable(std::filesystem::path file, std::error_code code)
      : DataProtectionRefused("the user key file cannot be read"), file(std::move(file)), code(code) {}
  std::filesystem::path file;
  std::error_code code;
};

// Where the POSIX user key lives (LOCALAPPDATA/Zephra/keys/user.key). Throws
// DataProtectionRefused without LOCALAPPDATA.
std::filesystem::path user_key_file();
#endif

// Seals `plain` for the current user. A POSIX key file that cannot be a key
// (wrong size, not a regular file, a link) is moved aside
// (user.key.damaged-NANOSECONDS) and a new key is made. Throws
// DataProtectionRefused when the platform refuses; on POSIX a key file that
// may not be read is UserKeyUnreadable, and an OS failure to create the user
// key is thrown as std::filesystem::filesystem_error.
std::string protect_for_user(std::string_view plain);

// Opens what protect_for_user sealed for this user. Every failure, including a
// missing or unreadable user key (UserKeyUnreadable), is DataProtectionRefused.
std::string unprotect_for_user(std::string_view sealed);

}  // namespace zephra::platform
