// The protected connection store on Windows: the envelope is written by the
// atomic write, sealed by the user's data-protection service, and read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "memory/base64.h"
#include "memory/store.h"
#include "platform/env.h"
#include "testing/test_env.h"
#include "text_checks.h"
#include "win32_probe.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// Saves connection records through the store and checks the file on disk, the backup and the
// refusals. Each test points LOCALAPPDATA at a temporary folder first, so the user's own records
// stay out of reach. A record is serialized, sealed and wrapped in a small JSON envelope, and
// read_state goes the opposite way. The failure tests damage or misplace a file and compare the
// exact error text.
const std::string kKey = "zp_live_WindowsStoreKey_0123456789";

// Builds the same record on every call, so tests call it again for the expected value. It mixes
// non-ASCII text, nested objects and a member with an invented name, which must all survive a
// save.
Json record_for(std::string_view tool) {
  Json record = Json::object();
  record["original"] =
      Json::object({{"env", Json::object({{"present", true}, {"value", "Jo\xC3\xA3o \xF0\x9F\x9A\x80"}})}});
  record["tool"] = std::string(tool);
  record["api_key"] = kKey;
  record["model"] = "gpt-6-astra[1m]";
  record["unknown_member"] = Json::array({1, "dois"});
  return record;
}

std::string engine_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ZephraEngineError& e) {
    return e.what();
  }
  // A text no real error uses, so a call that wrongly succeeds fails the comparison and shows why.
  return "<no ZephraEngineError>";
}

class StoreTest : public ::testing::Test {
 protected:
  testing::TempUser user;
  // A Windows user whose name is not ASCII.
  fs::path local = user.root() / L"Usu\u00E1rios" / L"Jo\u00E3o" / L"AppData" / L"Local";

  void SetUp() override { user.env().set("LOCALAPPDATA", platform::path_to_utf8(local)); }
};

TEST_F(StoreTest, SavedRecordReadsBackEqualInOrder) {
  // Before the first save a tool has an empty record, not an error.
  EXPECT_EQ(read_state("codex"), Json::object());
  _save_state("codex", record_for("codex"));
  const Json back = read_state("codex");
  EXPECT_EQ(back, record_for("codex"));
  EXPECT_EQ(back.dump(), record_for("codex").dump());  // member order too
  EXPECT_EQ(_state_path("codex"), local / L"Zephra" / L"connections" / L"codex.json");
}

TEST_F(StoreTest, EnvelopeIsTheJsonTextFormAndHoldsNothingInClear) {
  _save_state("claude-code", record_for("claude-code"));
  const std::string text = read_bytes(_state_path("claude-code"));
  std::string_view rest = text;
  ASSERT_TRUE(wintest::strip_prefix(rest, "{\n  \"version\": 1,\n  \"protected\": \"")) << text;
  // Base64 has no quote character, so the first quote found is the end of the sealed text.
  const size_t end = rest.find('"');
  ASSERT_NE(end, std::string_view::npos);
  const std::string_view sealed = rest.substr(0, end);
  EXPECT_EQ(rest.substr(end), "\"\n}\n");
  EXPECT_TRUE(wintest::all_of(sealed, wintest::kBase64, sealed.size()));
  EXPECT_TRUE(base64_decode_strict(sealed).has_value());
  EXPECT_EQ(text.find(kKey), std::string::npos);
  // The key alone would not be enough: the model name shows that the rest of the record is hidden
  // too.
  EXPECT_EQ(text.find("gpt-6"), std::string::npos);
}

TEST_F(StoreTest, SecondSaveLeavesExactlyOneBackup) {
  _save_state("codex", record_for("codex"));
  // Kept before the second save, because the backup must hold these bytes exactly as they were.
  const std::string first = read_bytes(_state_path("codex"));
  EXPECT_EQ(wintest::names_in(state_directory()), std::vector<std::wstring>{L"codex.json"});
  Json next = record_for("codex");
  next["model"] = "other";
  _save_state("codex", next);
  const auto names = wintest::names_in(state_directory());
  ASSERT_EQ(names.size(), 2u);
  for (const auto& name : names) {
    // With two names in the folder and the main file skipped, the checks below apply to the one
    // backup.
    if (name == L"codex.json") continue;
    EXPECT_EQ(name.rfind(L"codex.json.bak-zephra-", 0), 0u);
    EXPECT_EQ(read_bytes(state_directory() / name), first);
  }
  EXPECT_EQ(read_state("codex")["model"], "other");
}

TEST_F(StoreTest, AlteredProtectedBytesGiveTheWindowsRefusal) {
  _save_state("codex", record_for("codex"));
  const Json envelope = _read_json_object(_state_path("codex"));
  std::string sealed = *base64_decode_strict(envelope["protected"].get<std::string>());
  // Flips the lowest bit of the last byte. The result is encoded again and put into a well-formed
  // envelope, so JSON and base64 still parse and the refusal has to come from unsealing.
  sealed[sealed.size() - 1] = static_cast<char>(sealed[sealed.size() - 1] ^ 0x01);
  write_bytes(_state_path("codex"), json_text(Json::object({{"version", 1}, {"protected", base64_encode(sealed)}})));
  EXPECT_EQ(engine_error([] { read_state("codex"); }), PROTECTION_REFUSED_TEXT);
}

TEST_F(StoreTest, ARecordCopiedOverAnotherToolsFileIsInvalid) {
  _save_state("codex", record_for("codex"));
  // The copied envelope is intact and was sealed by the same user, so it can be unsealed. The
  // record inside names "codex", and the expected error is the invalid-record text, not the
  // protection refusal.
  fs::copy_file(_state_path("codex"), _state_path("claude-code"));
  EXPECT_EQ(engine_error([] { read_state("claude-code"); }), invalid_record_text(_state_path("claude-code")));
}

TEST_F(StoreTest, CryptRefusalUsesTheWindowsText) {
  const std::string sealed = _crypt("payload");
  // With true as second argument _crypt unseals; without it, it seals.
  EXPECT_EQ(_crypt(sealed, true), "payload");
  // One missing byte at the end is enough to be refused; no partial payload may come back.
  EXPECT_EQ(engine_error([&] { _crypt(sealed.substr(0, sealed.size() - 1), true); }), PROTECTION_REFUSED_TEXT);
}

}  // namespace
}  // namespace zephra
