// POSIX data protection: AES-256-GCM under a per-user random key.
//
// The key lives in LOCALAPPDATA/Zephra/keys/user.key (owner-only folder and
// file). It is published atomically: written whole to a temporary file, then
// hard-linked under its final name, which fails if another process got there
// first — the loser then reads the winner's key, so two first runs at once
// never end with two different keys, and no reader ever sees a partial key.
//
// A key file that cannot be a key (wrong size, not a regular file) is moved
// aside as user.key.damaged-NANOSECONDS, never deleted, and the next sealing
// makes a new key; what was sealed under the old one no longer opens, and
// the connection store rebuilds those records from the tools' files.
//
// Sealed layout (version 1):
//   "ZDP" 0x01 | 12-byte random nonce | ciphertext | 16-byte GCM tag
// The 4-byte header is authenticated as associated data.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/data_protection.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/openssl_api.h"
#include "platform/posix_fd.h"

namespace zephra::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::array<unsigned char, 4> kHeader = {'Z', 'D', 'P', 0x01};

// Holds the user key and wipes it when it goes out of scope.
struct UserKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~UserKey() { ::explicit_bzero(bytes.data(), bytes.size()); }
};

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

fs::path key_folder() {
  auto local = get_env("LOCALAPPDATA");
  if (!local || local->empty()) throw DataProtectionRefused("no local data folder for the user key");
  return path_from_utf8(*local) / "Zephra" / "keys";
}

struct DamagedKey : DataProtectionRefused {
  DamagedKey() : DataProtectionRefused("the user key file is damaged") {}
};

[[noreturn]] void throw_unreadable(const fs::path& path) {
  throw UserKeyUnreadable(path, std::error_code(errno, std::generic_category()));
}

// Reads an existing key file. Returns false when there is none; a file that is
// not a regular file of exactly the key's size (a link, dangling or not,
// included: links are never followed) is DamagedKey; a file that may not be
// read is UserKeyUnreadable.
bool read_key_file(const fs::path& path, UserKey& key) {
  // O_NONBLOCK: a FIFO in the key's place must not hang the program.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) throw DamagedKey();
    throw_unreadable(path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_unreadable(path);
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) throw DamagedKey();
  std::size_t got = 0;
  while (got < kKeySize) {
    ssize_t n = ::read(fd.get(), key.bytes.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_unreadable(path);
    if (n == 0) throw DamagedKey();
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void write_all(int fd, const unsigned char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("write user key", path);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A first use killed between writing its temporary key and publishing it
// leaves key material behind; such leftovers (".user.key.<16 hex>.tmp") are
// removed once they are old enough not to belong to a first use under way.
void remove_stale_key_temporaries(const fs::path& folder) {
  constexpr long long kOldEnoughNs = 10LL * 60 * 1000000000LL;
  const long long limit = now_unix_nanoseconds() - kOldEnoughNs;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != std::string(".user.key.").size() + 16 + 4 || !name.starts_with(".user.key.") ||
        !name.ends_with(".tmp"))
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec >= limit) continue;
    ::unlink(it->path().c_str());
  }
}

// Keeps a damaged key file for the user to inspect, out of the key's way.
void move_damaged_key_aside(const fs::path& final_path) {
  fs::path aside = final_path;
  aside += ".damaged-" + std::to_string(now_unix_nanoseconds());
  if (::rename(final_path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
    throw_errno("move user key aside", final_path);
}

// Creates the key (first sealing for this user) or takes the one that another
// process published meanwhile.
void create_or_load_key(const fs::path& folder, UserKey& key) {
  create_private_directory(folder.parent_path());
  create_private_directory(folder);
  const fs::path final_path = folder / "user.key";
  try {
    if (read_key_file(final_path, key)) return;
  } catch (const DamagedKey&) {
    move_damaged_key_aside(final_path);
  }

  remove_stale_key_temporaries(folder);
  UserKey fresh;
  if (openssl_api().rand_bytes(fresh.bytes.data(), static_cast<int>(kKeySize)) != 1)
    throw DataProtectionRefused("no random source for the user key");

  fs::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    unsigned char r[8];
    if (openssl_api().rand_bytes(r, sizeof r) != 1)
      throw DataProtectionRefused("no random source for the user key");
    static const char* digits = "0123456789abcdef";
    std::string name = ".user.key.";
    for (unsigned char c : r) {
      name.push_back(digits[c >> 4]);
      name.push_back(digits[c & 15]);
    }
    temp = folder / (name + ".tmp");
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) throw_errno("create user key", temp);
  }
  if (raw < 0) throw_errno("create user key", temp);

  struct TempGuard {
    fs::path path;
    ~TempGuard() { ::unlink(path.c_str()); }
  } guard{temp};

  Fd fd(raw);
  write_all(fd.get(), fresh.bytes.data(), kKeySize, temp);
  if (::fsync(fd.get()) != 0) throw_errno("flush user key", temp);
  if (::close(fd.release()) != 0) throw_errno("close user key", temp);

  if (::link(temp.c_str(), final_path.c_str()) == 0) {
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    key.bytes = fresh.bytes;
    return;
  }
  if (errno != EEXIST) throw_errno("publish user key", final_path);
  // Another process published its key first: that one is the user's key.
  if (!read_key_file(final_path, key)) throw DataProtectionRefused("the user key vanished");
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { openssl_api().cipher_ctx_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

CipherCtx new_ctx() {
  CipherCtx ctx(openssl_api().cipher_ctx_new());
  if (!ctx) throw DataProtectionRefused("cipher unavailable");
  return ctx;
}

std::string seal(const UserKey& key, std::string_view plain) {
  std::string out(kHeader.size() + kNonceSize + plain.size() + kTagSize, '\0');
  auto* base = reinterpret_cast<unsigned char*>(out.data());
  std::copy(kHeader.begin(), kHeader.end(), base);
  unsigned char* nonce = base + kHeader.size();
  unsigned char* body = nonce + kNonceSize;
  unsigned char* tag = body + plain.size();
  if (openssl_api().rand_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
    throw DataProtectionRefused("no random source");

  CipherCtx ctx = new_ctx();
  int len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
  if (openssl_api().encrypt_init(ctx.get(), openssl_api().aes_256_gcm(), nullptr, key.bytes.data(), nonce) !=
          1 ||
      openssl_api().encrypt_update(ctx.get(), nullptr, &len, kHeader.data(),
                                   static_cast<int>(kHeader.size())) != 1 ||
      (!plain.empty() &&
       openssl_api().encrypt_update(ctx.get(), body, &len, in, static_cast<int>(plain.size())) != 1) ||
      openssl_api().encrypt_final(ctx.get(), body + plain.size(), &len) != 1 ||
      openssl_api().cipher_ctx_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    throw DataProtectionRefused("sealing failed");
  return out;
}

std::string open_sealed(const UserKey& key, std::string_view sealed) {
  constexpr std::size_t overhead = kHeader.size() + kNonceSize + kTagSize;
  if (sealed.size() < overhead) throw DataProtectionRefused("sealed data is truncated");
  const auto* base = reinterpret_cast<const unsigned char*>(sealed.data());
  if (!std::equal(kHeader.begin(), kHeader.end(), base)) throw DataProtectionRefused("unknown sealed format");
  const unsigned char* nonce = base + kHeader.size();
  const unsigned char* body = nonce + kNonceSize;
  const std::size_t body_size = sealed.size() - overhead;
  unsigned char tag[kTagSize];
  std::copy(body + body_size, body + body_size + kTagSize, tag);

  std::string plain(body_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx = new_ctx();
  int len = 0;
  if (openssl_api().decrypt_init(ctx.get(), openssl_api().aes_256_gcm(), nullptr, key.bytes.data(), nonce) !=
          1 ||
      openssl_api().decrypt_update(ctx.get(), nullptr, &len, kHeader.data(),
                                   static_cast<int>(kHeader.size())) != 1 ||
      (body_size > 0 &&
       openssl_api().decrypt_update(ctx.get(), out, &len, body, static_cast<int>(body_size)) != 1) ||
      openssl_api().cipher_ctx_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      openssl_api().decrypt_final(ctx.get(), out + body_size, &len) != 1) {
    ::explicit_bzero(plain.data(), plain.size());
    throw DataProtectionRefused("sealed data did not authenticate");
  }
  return plain;
}

}  // namespace

fs::path user_key_file() { return key_folder() / "user.key"; }

std::string protect_for_user(std::string_view plain) {
  if (plain.size() > (1u << 30)) throw DataProtectionRefused("data too large to seal");
  UserKey key;
  create_or_load_key(key_folder(), key);
  return seal(key, plain);
}

std::string unprotect_for_user(std::string_view sealed) {
  if (sealed.size() > (1u << 30)) throw DataProtectionRefused("sealed data too large");
  UserKey key;
  try {
    if (!read_key_file(key_folder() / "user.key", key)) throw DataProtectionRefused("no user key");
  } catch (const DataProtectionRefused&) {
    throw;
  } catch (const std::exception&) {
    // Opening never creates a key, and any trouble reading it is a refusal.
    throw DataProtectionRefused("the user key cannot be read");
  }
  return open_sealed(key, sealed);
}

}  // namespace zephra::platform
