/*
 * Seals and opens data under throwaway user folders and checks that anything altered, cut or
 * sealed under another key is refused. The first three tests use only the two public calls and run
 * on every platform; the others look at the POSIX key file, or damage, replace and race to create
 * it. A TempUser must exist before the first sealing, because the key's folder is found through
 * LOCALAPPDATA, and the TempUser made last decides which key is in use.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "testing/test_env.h"
#include "testing/wine.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace zephra::platform {
namespace {
namespace fs = std::filesystem;
using zephra::testing::TempUser;

TEST(DataProtection, RoundTripsAnyBytes) {
  TempUser user;
  // The empty payload takes its own path on POSIX, where the cipher's data update is skipped. The
  // four raw bytes begin with a NUL, so a length taken from a terminator would lose them.
  const std::vector<std::string> payloads = {"",
                                             "a",
                                             R"({"tool": "codex", "api_key": "zp_live_abc"})",
                                             std::string("\0\x01\xff\xfe", 4),
                                             std::string(100000, 'x'),
                                             "açúcar — 日本語"};
  for (const auto& plain : payloads) {
    const std::string sealed = protect_for_user(plain);
    EXPECT_EQ(unprotect_for_user(sealed), plain);
  }
}

TEST(DataProtection, SealedBytesDoNotShowThePlainText) {
  TempUser user;
  const std::string secret = "zp_live_SecretValue123";
  const std::string a = protect_for_user(secret);
  const std::string b = protect_for_user(secret);
  EXPECT_EQ(a.find(secret), std::string::npos);
  EXPECT_NE(a, b) << "every sealing uses a fresh nonce";
}

TEST(DataProtection, AlteredOrTruncatedBytesAreRefused) {
  TempUser user;
  const std::string sealed = protect_for_user("the record's text");
  // On POSIX the sealed size is 4 + 12 + 17 + 16 = 49 bytes, of which 32 are overhead. The cuts at
  // 0, 1 and 24 therefore fail the length check, while the cut at 48 passes it and fails on the
  // tag.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, sealed.size() / 2, sealed.size() - 1})
    EXPECT_THROW(unprotect_for_user(sealed.substr(0, cut)), DataProtectionRefused) << "cut at " << cut;
  ZEPHRA_SKIP_UNDER_WINE("its CryptUnprotectData opens altered or lengthened bytes (no integrity check); the cuts "
                         "above ran");
  EXPECT_THROW(unprotect_for_user(sealed + "x"), DataProtectionRefused);
  // Flips the lowest bit of each byte in turn. On POSIX the first 4 bytes fail the header
  // comparison; the nonce, ciphertext and tag bytes after them get as far as the cipher and fail
  // authentication.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string altered = sealed;
    altered[i] = static_cast<char>(altered[i] ^ 0x01);
    EXPECT_THROW(unprotect_for_user(altered), DataProtectionRefused) << "byte " << i;
  }
}

#ifndef _WIN32

// Built from the given TempUser and not from the environment, so it names that user's key even
// after another TempUser has taken over.
fs::path key_file(const TempUser& user) { return user.local_app_data() / "Zephra" / "keys" / "user.key"; }

TEST(DataProtectionPosix, KeyIsCreatedOnceOwnerOnly) {
  TempUser user;
  EXPECT_FALSE(fs::exists(key_file(user)));
  const std::string sealed = protect_for_user("x");
  ASSERT_TRUE(fs::is_regular_file(key_file(user)));
  EXPECT_EQ(fs::file_size(key_file(user)), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(key_file(user).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(key_file(user).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string key_before = zephra::testing::read_bytes(key_file(user));
  // This sealing finds a readable key, so create_or_load_key returns before it makes any temporary
  // file.
  protect_for_user("y");
  EXPECT_EQ(zephra::testing::read_bytes(key_file(user)), key_before);
  // Only the key remains in its folder: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file(user).parent_path()), fs::directory_iterator()), 1);
}

TEST(DataProtectionPosix, AnotherUsersKeyOrNoKeyIsRefused) {
  TempUser user;
  const std::string sealed = protect_for_user("payload");

  TempUser other;  // another LOCALAPPDATA: another user's key
  protect_for_user("other user's first record");
  // Both keys are well formed, so the refusal comes from the GCM tag and not from reading the key
  // file.
  EXPECT_THROW(unprotect_for_user(sealed), DataProtectionRefused);

  TempUser fresh;  // no key at all: opening refuses and creates nothing
  EXPECT_THROW(unprotect_for_user(sealed), DataProtectionRefused);
  EXPECT_FALSE(fs::exists(key_file(fresh)));
}

TEST(DataProtectionPosix, ReplacedKeyIsRefused) {
  TempUser user;
  const std::string sealed = protect_for_user("payload");
  // Reading a key checks only the file's type and its size of 32 bytes, so this content is
  // accepted as a key and the refusal comes later, from authentication.
  zephra::testing::write_bytes(key_file(user), std::string(32, '\x07'));
  EXPECT_THROW(unprotect_for_user(sealed), DataProtectionRefused);
  EXPECT_EQ(zephra::testing::read_bytes(key_file(user)), std::string(32, '\x07'))
      << "a key-sized file is a key";
}

// Each case puts something unusable at the key's path. Opening must refuse it, and the next
// sealing must move it aside and make a working key. The order matters: after that sealing the
// path holds a good key again.
TEST(DataProtectionPosix, KeyFileThatCannotBeAKeyIsMovedAsideAndReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"empty", [](const fs::path& k) { zephra::testing::write_bytes(k, ""); }},
      {"truncated", [](const fs::path& k) { zephra::testing::write_bytes(k, "short"); }},
      {"too long", [](const fs::path& k) { zephra::testing::write_bytes(k, std::string(33, 'k')); }},
      {"a folder", [](const fs::path& k) { fs::create_directory(k); }},
      {"a FIFO", [](const fs::path& k) { ASSERT_EQ(::mkfifo(k.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    TempUser user;
    const std::string sealed = protect_for_user("payload");
    // The good key goes first, because a folder or a FIFO cannot be created where a file already
    // exists.
    fs::remove(key_file(user));
    c.damage(key_file(user));
    // Opening never makes a key: what was sealed under the lost key is refused.
    EXPECT_THROW(unprotect_for_user(sealed), DataProtectionRefused) << c.name;

    const std::string next = protect_for_user("new record");
    EXPECT_EQ(unprotect_for_user(next), "new record") << c.name;
    // The path holds a regular key file again, even where a folder or a FIFO stood before.
    EXPECT_EQ(fs::file_size(key_file(user)), 32u) << c.name;
    int aside = 0;
    for (const auto& e : fs::directory_iterator(key_file(user).parent_path()))
      if (e.path().filename().string().starts_with("user.key.damaged-")) ++aside;
    EXPECT_EQ(aside, 1) << c.name << ": the damaged file is kept, never deleted";
  }
}

TEST(DataProtectionPosix, OldLeftoverKeyTemporariesAreRemovedRecentOnesKept) {
  TempUser user;
  const fs::path folder = key_file(user).parent_path();
  // The cleanup goes by the form of the name: the prefix, 16 characters and the suffix, 10 + 16 +
  // 4 = 30 in all. A name of another length would be passed over whatever its age.
  const fs::path old_temp = folder / ".user.key.0123456789abcdef.tmp";
  const fs::path recent_temp = folder / ".user.key.fedcba9876543210.tmp";
  zephra::testing::write_bytes(old_temp, std::string(32, 'k'));
  zephra::testing::write_bytes(recent_temp, std::string(32, 'r'));
  // One hour is past the cleanup's limit of ten minutes, while the other file keeps the time at
  // which it was just written.
  set_modification_time_ns(old_temp, now_unix_nanoseconds() - 3600LL * 1000000000LL);
  // The cleanup runs only when a key has to be made, so no user.key may exist before this call.
  protect_for_user("first use");
  EXPECT_FALSE(fs::exists(old_temp)) << "a killed first use's key material stayed";
  EXPECT_TRUE(fs::exists(recent_temp)) << "it may belong to a first use under way";
}

TEST(DataProtectionPosix, MissingLocalFolderVariableIsRefused) {
  TempUser user;
  user.env().unset("LOCALAPPDATA");
  EXPECT_THROW(protect_for_user("x"), DataProtectionRefused);
  // An empty value counts as a missing one: key_folder refuses both, before the sealed bytes are
  // looked at.
  user.env().set("LOCALAPPDATA", "");
  EXPECT_THROW(unprotect_for_user("x"), DataProtectionRefused);
}

TEST(DataProtectionPosix, ConcurrentFirstUseAgreesOnOneKey) {
  TempUser user;
  constexpr int kThreads = 8;
  // Sized before the threads start, so that each writes its own element and none moves the storage
  // under another.
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&sealed, i] { sealed[i] = protect_for_user("record " + std::to_string(i)); });
  for (auto& t : threads) t.join();
  // Every record is opened with the one key now on disk. This succeeds only if the threads that
  // lost the race to publish dropped their own key and sealed with the winner's.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(unprotect_for_user(sealed[i]), "record " + std::to_string(i));
  // The losing threads' temporary files must be gone as well, which leaves the key as the only
  // entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file(user).parent_path()), fs::directory_iterator()), 1);
}

#endif

}  // namespace
}  // namespace zephra::platform
