/*
 * Runs the protected store against the folders of a temporary user, saving with _save_state and
 * reading back with read_state. Damage is made by writing envelopes or raw bytes straight to the
 * record's path. The error tests compare the whole message, since a damaged record and a refused
 * key have different texts, and several also compare the bytes on disk to show that a failure
 * leaves the file alone.
 */
#include "memory/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "memory/base64.h"
#include "platform/data_protection.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempUser;
using testing::write_bytes;

const std::string kKey = "zp_live_StoreTestKey_0123456789";

// The "tool" member must equal the name the record is saved under, or read_state rejects it. The
// model slot holds non-ASCII text so that round trips cover UTF-8.
Json sample_record(std::string_view tool) {
  Json original = Json::object();
  original["root"] = Json::object({{"model", Json::object({{"present", true}, {"value", "opus-ção"}})}});
  Json record = Json::object();
  record["original"] = original;
  record["tool"] = std::string(tool);
  record["api_key"] = kKey;
  record["model"] = "claude-sonnet-5[1m]";
  return record;
}

// Returns a marker when nothing was thrown, so a missing error shows up as a text mismatch. An
// exception of an unrelated type is not caught and fails the test by itself.
std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ZephraEngineError& e) {
    return e.what();
  }
  return "<no ZephraEngineError>";
}

// Every file under `folder` (backups included), recursively.
std::vector<fs::path> files_under(const fs::path& folder) {
  std::vector<fs::path> out;
  // The iterator throws when the folder does not exist, so a record has to be saved before this is
  // called.
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out.push_back(e.path());
  return out;
}

// Goes around _save_state, so no backup is made and the envelope can have a shape the store would
// never write.
void write_envelope(std::string_view tool, const Json& envelope) {
  write_bytes(_state_path(tool), json_text(envelope));
}

TEST(Store, ToolWithoutRecordReadsEmptyAndCreatesNothing) {
  TempUser user;
  EXPECT_EQ(read_state("codex"), Json::object());
  EXPECT_FALSE(fs::exists(user.local_app_data() / "Zephra"));
  EXPECT_EQ(state_directory(), user.local_app_data() / "Zephra" / "connections");
  EXPECT_EQ(_state_path("claude-code"),
            user.local_app_data() / "Zephra" / "connections" / "claude-code.json");
}

// The extra members are added as zz before aa, so a store that sorted its keys would fail the
// comparison of the dumps.
TEST(Store, SavedRecordReadsBackEqualWithOrderAndNonAscii) {
  TempUser user;
  Json record = sample_record("claude-code");
  record["zz_unknown"] = Json::array({"日本", 1, nullptr});
  record["aa_after"] = "São Paulo";
  _save_state("claude-code", record);
  const Json back = read_state("claude-code");
  EXPECT_EQ(back, record);
  EXPECT_EQ(back.dump(), record.dump()) << "member order survives";
}

TEST(Store, EnvelopeHasTheTextFormAndTheKeyIsNeverInClear) {
  TempUser user;
  _save_state("codex", sample_record("codex"));
  // The second save leaves a backup beside the record, so the search for the key below covers that
  // copy too.
  _save_state("codex", sample_record("codex"));
  const std::string text = read_bytes(_state_path("codex"));
  EXPECT_TRUE(std::regex_match(
      text, std::regex("\\{\n  \"version\": 1,\n  \"protected\": \"[A-Za-z0-9+/]+=*\"\n\\}\n")))
      << text;
  for (const auto& file : files_under(user.local_app_data())) {
    const std::string bytes = read_bytes(file);
    EXPECT_EQ(bytes.find(kKey), std::string::npos) << file;
    // Looking for the middle of the key as well finds a copy that lost its beginning or its end.
    EXPECT_EQ(bytes.find("StoreTestKey"), std::string::npos) << file;
  }
}

TEST(Store, FirstSaveMakesNoBackupSecondSaveExactlyOne) {
  TempUser user;
  _save_state("codex", sample_record("codex"));
  const fs::path folder = state_directory();
  EXPECT_EQ(files_under(folder).size(), 1u);
  const std::string first = read_bytes(_state_path("codex"));

  Json second = sample_record("codex");
  second["model"] = "gpt-6-astra[1m]";
  _save_state("codex", second);
  std::vector<fs::path> backups;
  for (const auto& f : files_under(folder))
    if (f.filename().string().starts_with("codex.json.bak-zephra-")) backups.push_back(f);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(files_under(folder).size(), 2u);
  // The backup is the old envelope byte for byte, not the old record sealed again.
  EXPECT_EQ(read_bytes(backups[0]), first);
  EXPECT_EQ(read_state("codex")["model"], "gpt-6-astra[1m]");
}

TEST(Store, EnvelopeVersionIsNotLookedAt) {
  TempUser user;
  _save_state("codex", sample_record("codex"));
  Json envelope = _read_json_object(_state_path("codex"));
  // read_state takes only "protected" from the envelope, so another number, a string or no version
  // at all must read the same.
  for (const Json& version : {Json(2), Json("x")}) {
    envelope["version"] = version;
    write_envelope("codex", envelope);
    EXPECT_EQ(read_state("codex"), sample_record("codex"));
  }
  envelope.erase("version");
  write_envelope("codex", envelope);
  EXPECT_EQ(read_state("codex"), sample_record("codex"));
}

TEST(Store, InvalidRecordsGiveTheInvalidText) {
  TempUser user;
  // Grow the record until its Base64 needs padding, for the cut-padding case.
  Json record = sample_record("codex");
  std::string b64;
  // Base64 ends in '=' only when the byte count is not a multiple of 3: 30 bytes need none, 31
  // need two. The filler grows by one character each time round until the sealed size needs
  // padding, and b64 keeps that last text for the cases below.
  for (int i = 0; b64.find('=') == std::string::npos; ++i) {
    record["filler"] = std::string(static_cast<std::size_t>(i), 'f');
    _save_state("codex", record);
    b64 = _read_json_object(_state_path("codex"))["protected"];
  }

  // Seals properly, so read_state gets past the decryption and has to find the fault in the plain
  // text.
  auto sealed_envelope = [](const std::string& plain) {
    return Json::object({{"version", 1}, {"protected", base64_encode(platform::protect_for_user(plain))}});
  };
  struct Case {
    std::string name;
    Json envelope;
  };
  // The first five cases fail before decryption, at the "protected" member or its Base64. The
  // other six open correctly and fail on the contents. All of them must give the same text.
  const std::vector<Case> cases = {
      {"no protected", Json::object({{"version", 1}})},
      {"protected not a string", Json::object({{"version", 1}, {"protected", 5}})},
      {"line break inside", Json::object({{"protected", b64.substr(0, 8) + "\n" + b64.substr(8)}})},
      {"padding cut", Json::object({{"protected", b64.substr(0, b64.find('='))}})},
      {"not Base64", Json::object({{"protected", "@@@@"}})},
      {"plain not JSON", sealed_envelope("not json")},
      {"plain not UTF-8", sealed_envelope("{\"tool\": \"codex\", \"x\": \"\xff\"}")},
      {"plain an array", sealed_envelope("[1, 2]")},
      {"no tool", sealed_envelope(R"({"api_key": "k"})")},
      {"tool not text", sealed_envelope(R"({"tool": 1})")},
      {"another tool", sealed_envelope(R"({"tool": "claude-code"})")},
  };
  for (const auto& c : cases) {
    write_envelope("codex", c.envelope);
    const std::string before = read_bytes(_state_path("codex"));
    EXPECT_EQ(error_text([] { read_state("codex"); }), invalid_record_text(_state_path("codex"))) << c.name;
    EXPECT_EQ(read_bytes(_state_path("codex")), before) << "an unreadable record stays as it was";
  }
}

// The copied envelope opens without trouble because the user is the same; only the tool name
// inside the sealed record gives it away.
TEST(Store, RecordOfAnotherToolCopiedOverIsInvalid) {
  TempUser user;
  _save_state("codex", sample_record("codex"));
  fs::copy_file(_state_path("codex"), _state_path("claude-code"));
  EXPECT_EQ(error_text([] { read_state("claude-code"); }), invalid_record_text(_state_path("claude-code")));
  EXPECT_EQ(read_state("codex"), sample_record("codex"));
}

TEST(Store, RecordOfAnotherUserGivesTheRefusalText) {
  TempUser user;
  _save_state("codex", sample_record("codex"));
  const std::string envelope = read_bytes(_state_path("codex"));

  // Valid Base64 of bytes that were never sealed by anyone.
  write_envelope("codex", Json::object({{"version", 1},
                                        {"protected", base64_encode("random bytes here, 32+ long....")}}));
  // The Base64 is valid, so the failure comes from the decryption and gives the refusal text, not
  // the invalid record text.
  EXPECT_EQ(error_text([] { read_state("codex"); }), protection_refused_text());

#ifdef _WIN32
  GTEST_SKIP() << "another user's record: Windows seals for the logged-on account, which a test cannot change "
                  "(a manual test on Windows); the record never sealed above ran";
#endif
  TempUser other;  // another user: another key
  // Saving first gives the second user a key and a connections folder, so the read below fails
  // because the key is the wrong one, not because there is none.
  _save_state("claude-code", sample_record("claude-code"));
  // _state_path now leads to the second user's folder, so the first user's envelope is planted
  // there.
  write_bytes(_state_path("codex"), envelope);
  EXPECT_EQ(error_text([] { read_state("codex"); }), protection_refused_text());
}

TEST(Store, DamagedEnvelopeNamesTheRecordNotAConfigurationFile) {
  TempUser user;
  _save_state("codex", sample_record("codex"));
  const std::string whole = read_bytes(_state_path("codex"));
  // In order: an empty file, one cut in half, text that is not JSON, JSON that is not an object,
  // and an intact envelope behind two byte order marks.
  for (const std::string damaged :
       {std::string(), whole.substr(0, whole.size() / 2), std::string("{not json"), std::string("[]"),
        std::string("\xEF\xBB\xBF\xEF\xBB\xBF") + whole}) {
    write_bytes(_state_path("codex"), damaged);
    EXPECT_EQ(error_text([] { read_state("codex"); }), invalid_record_text(_state_path("codex"))) << damaged.size();
    EXPECT_EQ(read_bytes(_state_path("codex")), damaged) << "a record that cannot be read stays on disk";
  }
}

TEST(Store, MissingLocalFolderAndUnknownTool) {
  TempUser user;
  // An empty LOCALAPPDATA must count as missing; otherwise the record's path would be built from
  // an empty folder name.
  user.env().set("LOCALAPPDATA", "");
  EXPECT_EQ(error_text([] { state_directory(); }), NO_LOCAL_FOLDER_TEXT);
  EXPECT_EQ(error_text([] { read_state("codex"); }), NO_LOCAL_FOLDER_TEXT);
  EXPECT_EQ(error_text([] { _save_state("codex", sample_record("codex")); }), NO_LOCAL_FOLDER_TEXT);
  user.env().unset("LOCALAPPDATA");
  EXPECT_EQ(error_text([] { read_state("codex"); }), NO_LOCAL_FOLDER_TEXT);
  // LOCALAPPDATA is still unset here, so getting the unknown tool text proves that the name is
  // checked first. "Codex" below shows that letter case matters.
  EXPECT_EQ(error_text([] { read_state("vscode"); }), UNKNOWN_TOOL_TEXT);
  EXPECT_EQ(error_text([] { _save_state("Codex", sample_record("codex")); }), UNKNOWN_TOOL_TEXT);
}

TEST(Store, RefusedSealingLeavesTheOldRecordAndNoBackup) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows seals with the account's own data-protection key, which no test can take away; "
                  "a refusal to seal cannot be brought about";
#endif
  TempUser user;
  _save_state("codex", sample_record("codex"));
  const std::string before = read_bytes(_state_path("codex"));
  // The user key cannot be reached: sealing fails before anything is written.
  const fs::path keys = user.local_app_data() / "Zephra" / "keys";
  fs::remove_all(keys);
  // With a plain file in its place, the key folder can be neither read nor made again.
  write_bytes(keys, "a file where the key folder belongs");
  Json next = sample_record("codex");
  next["model"] = "other";
  EXPECT_ANY_THROW(_save_state("codex", next));
  // One file means no backup was made: sealing comes before the backup and the write in
  // _save_state.
  EXPECT_EQ(files_under(state_directory()).size(), 1u);
  EXPECT_EQ(read_bytes(_state_path("codex")), before);
}

TEST(Store, CryptRoundTripsAndRefusesWithThePlatformText) {
  TempUser user;
  const std::string sealed = _crypt("payload");
  EXPECT_EQ(_crypt(sealed, true), "payload");
  // Losing a single byte at the front must be refused, not opened as a shortened payload.
  EXPECT_EQ(error_text([&] { _crypt(sealed.substr(1), true); }), protection_refused_text());
#ifndef _WIN32
  // Off Windows the store is a local key file: the text names it and the way
  // out, and does not blame a Windows service that is not there.
  const std::string text = protection_refused_text();
  EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
  EXPECT_NE(text.find(native_path_text(user.local_app_data() / "Zephra" / "keys" / "user.key")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Conecte de novo"), std::string::npos) << text;
#endif
}

#ifndef _WIN32
TEST(Store, FoldersMadeForTheRecordsArePrivateWhateverTheUmask) {
  TempUser user;
  // A umask of 0 takes no permission bits away, so the modes checked below can come only from the
  // store's own code. The old value is put back before the checks, since the umask belongs to the
  // whole process.
  const mode_t old = ::umask(0);
  _save_state("codex", sample_record("codex"));
  ::umask(old);
  for (const fs::path& folder :
       {user.local_app_data() / "Zephra", state_directory(), user.local_app_data() / "Zephra" / "keys"})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  // The record file is readable and writable by its owner alone, mode 0600, while the folders
  // above are 0700.
  EXPECT_EQ(fs::status(_state_path("codex")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}
#endif

}  // namespace
}  // namespace zephra
