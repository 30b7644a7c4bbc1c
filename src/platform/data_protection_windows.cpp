// Windows data protection: the logged-on user's data-protection service.
// No description is stored or asked back, no extra entropy, no prompt, and
// CRYPTPROTECT_UI_FORBIDDEN (1) so a service context never blocks on a dialog.
// Without the machine flag the sealed bytes open only for this user.
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/data_protection.h"

namespace zephra::platform {

namespace {

// Releases the buffer the service allocated for the output, on every path.
class LocalBlob {
 public:
  LocalBlob() = default;
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  DATA_BLOB blob{0, nullptr};
};

std::string run(std::string_view payload, bool decrypt) {
  if (payload.size() > std::numeric_limits<DWORD>::max()) throw DataProtectionRefused("data too large");
  // The service takes a non-const pointer: hand it a private copy.
  std::vector<BYTE> copy(payload.begin(), payload.end());
  BYTE empty = 0;
  DATA_BLOB in{static_cast<DWORD>(copy.size()), copy.empty() ? &empty : copy.data()};
  LocalBlob out;
  const DWORD flags = CRYPTPROTECT_UI_FORBIDDEN;
  BOOL ok = decrypt ? CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out.blob)
                    : CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out.blob);
  SecureZeroMemory(copy.data(), copy.size());
  if (!ok) throw DataProtectionRefused(decrypt ? "CryptUnprotectData refused" : "CryptProtectData refused");
  if (out.blob.cbData == 0) return std::string();
  if (out.blob.pbData == nullptr) throw DataProtectionRefused("no output from the data-protection service");
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace

std::string protect_for_user(std::string_view plain) { return run(plain, false); }

std::string unprotect_for_user(std::string_view sealed) { return run(sealed, true); }

}  // namespace zephra::platform
