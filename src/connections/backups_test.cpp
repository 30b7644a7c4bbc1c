/*
 * Exercises listing, pruning, diffing and restoring of backups against real files in a temporary
 * user's home, then the line diff and secret masking on plain strings. A test plants copies by
 * writing files with chosen numbers in their names, or has _backup make one, and passes the file
 * name to the calls as the backup's id. The tests of listing, restoring and pruning then check
 * both the returned JSON and what is left on disk. Where symbolic links cannot be created, the
 * link checks are left out or the test is skipped.
 */
#include "connections/backups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "connections/dispatch.h"
#include "connections/overview.h"
#include "core/coded_error.h"
#include "core/files.h"
#include "core/gateway_roots.h"
#include "core/text.h"
#include "desktop/library.h"
#include "memory/store.h"
#include "platform/fs.h"
#include "sim/sim_fixture.h"
#include "testing/system_objects.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;
using testing::failure_code;

constexpr const char* kKey = "zp_test_backups_01";

// Keeps the listing's own order, so comparing the result with a vector checks the sorting as well
// as which copies are there.
std::vector<std::string> ids_of(const Json& listing) {
  std::vector<std::string> ids;
  for (const Json& b : listing["backups"]) ids.push_back(b["id"].get<std::string>());
  return ids;
}

// The user member has to stay first: members are initialised in declaration order, and both paths
// are computed from it. GoogleTest builds a new fixture for each test, so no copies carry over
// from one to the next.
class Backups : public ::testing::Test {
 protected:
  testing::TempUser user;
  fs::path settings = user.claude_home() / "settings.json";
  fs::path config = user.codex_home() / "config.toml";
};

// Newest first by the time in the name (not the copied modification time);
// only the tool's own files; each says where it pointed.
TEST_F(Backups, ListsTheToolsOwnBackupsNewestFirst) {
  const fs::path codex = user.codex_home();
  // This line is 30 bytes long with its newline, which is the size expected from the listing
  // below.
  write_bytes(codex / "config.toml.bak-zephra-3000000000000000000", "model_provider = \"openrouter\"\n");
  write_bytes(codex / "config.toml.bak-zephra-1000000000000000000", "model_provider = \"zephra\"\n");
  write_bytes(codex / "zephra-models.json.bak-zephra-2000000000000000000", "{\"models\": []}\n");
  write_bytes(codex / "config.toml.bak-zephra-4000000000000000000", "not toml = = \n");
  // Not backups of Codex's files.
  write_bytes(codex / "auth.json.bak-zephra-5000000000000000000", "{}");
  write_bytes(codex / "config.toml.bak", "x");
  // A folder with a well-formed backup name and a higher number than the real copies: it would
  // head the list if only names were checked.
  fs::create_directories(codex / "config.toml.bak-zephra-6000000000000000000");
  // The returned text is empty when the link was made and otherwise tells why not. The test goes
  // on either way and reports the skip at its end, after the other checks have run.
  const std::string no_links =
      testing::make_symlink(codex / "config.toml", codex / "config.toml.bak-zephra-7000000000000000000");
  // The oldest copy carries the newest modification time: the name decides.
  platform::set_modification_time_ns(codex / "config.toml.bak-zephra-1000000000000000000",
                                     9'000'000'000'000'000'000);

  const Json listing = list_backups("codex");
  EXPECT_EQ(listing["folder"], native_path_text(codex));
  EXPECT_EQ(listing["folders"], Json::array({native_path_text(codex)}));
  // One order runs across both files: the catalog's copy, number 2, falls between copies 3 and 1
  // of config.toml instead of forming a group of its own.
  EXPECT_EQ(ids_of(listing), (std::vector<std::string>{"config.toml.bak-zephra-4000000000000000000",
                                                       "config.toml.bak-zephra-3000000000000000000",
                                                       "zephra-models.json.bak-zephra-2000000000000000000",
                                                       "config.toml.bak-zephra-1000000000000000000"}));
  const Json& b = listing["backups"];
  EXPECT_TRUE(b[0]["mode"].is_null());  // unreadable
  EXPECT_EQ(b[1]["mode"], "other");
  EXPECT_EQ(b[1]["provider"], "openrouter");
  EXPECT_EQ(b[1]["file"], "config.toml");
  EXPECT_EQ(b[1]["target_path"], native_path_text(config));
  EXPECT_EQ(b[1]["size"], 30);
  EXPECT_TRUE(b[2]["mode"].is_null());  // the catalog
  EXPECT_EQ(b[3]["mode"], "api");
  // The number in the name counts nanoseconds since the Unix epoch: 1000000000000000000 is
  // 1,000,000,000 seconds, in September 2001, far enough from a new year for the time zone not to
  // matter.
  EXPECT_EQ(b[3]["saved_at"].get<std::string>().substr(0, 4), "2001");
  // Copies in the Codex folder must not show up under another tool, and a tool without copies
  // gives an empty array, not null.
  EXPECT_EQ(list_backups("claude-code")["backups"], Json::array());
  // Tool names are matched with their case, so "Codex" is refused although "codex" works.
  EXPECT_EQ(failure_code([] { list_backups("Codex"); }),
            "<uncoded> Ferramenta não suportada. Escolha Claude Desktop, Claude Code CLI ou Codex.");
  if (!no_links.empty()) GTEST_SKIP() << "the link among them only: " << no_links;
}

TEST_F(Backups, SaysWhatItPassesOverAndWhatItKeeps) {
  const fs::path codex = user.codex_home();
  write_bytes(codex / "config.toml.bak-zephra-1000000000000000000", "model = \"o3\"\n");
  write_bytes(codex / "config.toml.bak-zephra-2000000000000000000", "");
  fs::create_directories(codex / "config.toml.bak-zephra-3000000000000000000");
  // The link's target does not exist, so a check that follows links would find nothing there. The
  // entry still has to be reported as a link.
  const std::string no_links =
      testing::make_symlink(codex / "gone", codex / "zephra-models.json.bak-zephra-4000000000000000000");
  const Json listing = list_backups("codex");
  EXPECT_EQ(ids_of(listing), (std::vector<std::string>{"config.toml.bak-zephra-1000000000000000000"}));
  // Keyed by id, so the comparison does not depend on the order in which the ignored entries are
  // reported.
  std::map<std::string, std::string> ignored;
  for (const Json& odd : listing["ignored"]) ignored[odd["id"].get<std::string>()] = odd["reason"].get<std::string>();
  std::map<std::string, std::string> expected{
      {"config.toml.bak-zephra-2000000000000000000", "está vazia"},
      {"config.toml.bak-zephra-3000000000000000000", "é uma pasta, não uma cópia"},
      {"zephra-models.json.bak-zephra-4000000000000000000", "é um link, não uma cópia"}};
  if (!no_links.empty()) expected.erase("zephra-models.json.bak-zephra-4000000000000000000");
  EXPECT_EQ(ignored, expected);
  EXPECT_EQ(listing["kept"], backups_kept_text("codex"));
  // An ignored copy cannot be restored by naming it either: the file exists, yet the answer is the
  // same as for an unknown id.
  EXPECT_EQ(failure_code([] { restore_backup("codex", "config.toml.bak-zephra-2000000000000000000"); }),
            "not_found");
  EXPECT_EQ(backups_kept_text("claude-desktop"), "As cópias da biblioteca do Claude Desktop são todas guardadas.");
  if (!no_links.empty()) GTEST_SKIP() << "the link among them only: " << no_links;
}

// Copies named by the time of their making; `mtime_s` is the copied
// modification time (the source's), which orders them for a return.
void copy_of(const fs::path& file, long long made, const std::string& bytes, long long mtime_s) {
  // The += operator appends to the file name itself, where /= would start a new path component.
  fs::path copy = file;
  copy += ".bak-zephra-" + std::to_string(made);
  write_bytes(copy, bytes);
  // Has to come after the write, which would set the time to now.
  platform::set_modification_time_ns(copy, mtime_s * 1'000'000'000LL);
}

TEST_F(Backups, PruningKeepsTheNewestAndWhatAReturnNeeds) {
  const std::string gateway = "{\"env\": {\"ANTHROPIC_BASE_URL\": \"" + gateway_roots().primary +
                              "\", \"ANTHROPIC_AUTH_TOKEN\": \"zp_test_pruned\"}}\n";
  const std::string account_old = "{\"model\": \"opus\"}\n";
  const std::string account_newer = "{\"model\": \"sonnet\"}\n";
  // Without a base URL this counts as the vendor account, but the key in it means it cannot stand
  // in for a copy that is free of the key. So account_newer is needed as well.
  const std::string half_edited = "{\"env\": {\"ANTHROPIC_AUTH_TOKEN\": \"zp_test_pruned\"}, \"model\": \"x\"}\n";
  const std::string other = "{\"env\": {\"ANTHROPIC_BASE_URL\": \"https://proxy.example\"}}\n";
  long long made = 1'000'000'000'000'000'000;
  copy_of(settings, made++, account_old, 100);
  copy_of(settings, made++, other, 200);
  copy_of(settings, made++, account_newer, 300);
  copy_of(settings, made++, half_edited, 400);  // on the account, but holding our key
  // Eighteen numbered copies now exist, and the newest ten are all gateway ones. Of the eight
  // older, half_edited is the newest on the account, account_newer the newest there without a key,
  // and other the newest on another provider. The remaining five, account_old and four gateway
  // copies, must go.
  for (int i = 0; i < 14; ++i) copy_of(settings, made++, gateway, 1000 + i);
  // The suffix is not a number, so this copy is outside the count of ten and must survive.
  write_bytes(fs::path(settings) += ".bak-zephra-mine", gateway);  // renamed by hand
  // The record's own copies and the catalog's are bounded too.
  const fs::path record = _state_path("claude-code");
  for (int i = 0; i < 13; ++i) copy_of(record, 2'000'000'000'000'000'000 + i, "{}", 50 + i);

  prune_backups("claude-code");
  std::vector<std::string> left;
  // Contents are collected instead of names because they tell which kind of setup each surviving
  // copy holds.
  for (const fs::path& copy : testing::backups_of(settings)) left.push_back(read_bytes(copy));
  EXPECT_EQ(left.size(), 10u + 3 + 1);  // newest ten, three a return needs, the hand-named one
  for (const std::string& needed : {account_newer, half_edited, other})
    EXPECT_EQ(std::count(left.begin(), left.end(), needed), 1) << needed;
  EXPECT_EQ(std::count(left.begin(), left.end(), account_old), 0) << "an older copy on the account stayed";
  EXPECT_TRUE(fs::exists(fs::path(settings) += ".bak-zephra-mine"));
  EXPECT_EQ(testing::backups_of(record).size(), 10u);
  // The += returns a reference to the temporary path, but plain auto copies the value, so newest
  // stays valid after this statement.
  const auto newest = fs::path(record) += ".bak-zephra-" + std::to_string(2'000'000'000'000'000'000 + 12);
  EXPECT_TRUE(fs::exists(newest));

  // Pruned already: a second pass removes nothing.
  const auto before = testing::backups_of(settings).size();
  // The copies kept for a return must be chosen again when they are among the survivors. If the
  // choice shifted from pass to pass, repeated pruning would wear them away.
  prune_backups("claude-code");
  EXPECT_EQ(testing::backups_of(settings).size(), before);
}

TEST_F(Backups, ClaudeDesktopListsTheLibraryIndexAndProfiles) {
  const fs::path library = config_library();
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  write_bytes(library / (id + ".json"), R"({"inferenceProvider": "bedrock"})");
  write_bytes(library / (id + ".json.bak-zephra-20"), R"({"inferenceProvider": "bedrock"})");
  write_bytes(library / "_meta.json.bak-zephra-10", R"({"appliedId": ")" + id + R"(", "entries": []})");
  // Has the highest number of the three, but notes.json is neither the index nor a profile, so it
  // must be missing from the list instead of leading it.
  write_bytes(library / "notes.json.bak-zephra-30", "{}");
  const Json listing = list_backups("claude-desktop");
  EXPECT_EQ(ids_of(listing),
            (std::vector<std::string>{id + ".json.bak-zephra-20", "_meta.json.bak-zephra-10"}));
  EXPECT_EQ(listing["backups"][1]["mode"], "other");
}

// Restoring puts back the backup's exact bytes, after a copy of the current
// file; anything but a listed backup of a valid file is refused untouched.
TEST_F(Backups, RestorePutsBackTheExactBytesAfterACopyOfTheCurrentFile) {
  // The byte order mark and the CRLF line ends would be lost if the restore parsed the JSON and
  // wrote it out again, or went through text conversion.
  const std::string old_bytes = "\xEF\xBB\xBF{\r\n  \"model\": \"opus\"\r\n}\r\n";
  write_bytes(settings, old_bytes);
  const std::string id = fs::path(*_backup(settings)).filename().string();
  write_bytes(settings, "{\"model\": \"now\"}\n");

  struct Refusal {
    std::string id;
    const char* code;
  };
  // Valid JSON, but an array where settings need an object. It is therefore refused for its
  // content, with a different code from the ids that match no backup.
  write_bytes(user.claude_home() / "settings.json.bak-zephra-5", "[1, 2]");
  write_bytes(user.claude_home() / "other.json.bak-zephra-6", "{}");
  // The second id names a real copy by way of its parent folder: an id has to be a bare listed
  // name, so a path is refused even when it leads to an existing backup. The empty id must not
  // match anything either.
  for (const Refusal& r :
       {Refusal{"settings.json.bak-zephra-1", "not_found"}, Refusal{"../.claude/" + id, "not_found"},
        Refusal{"other.json.bak-zephra-6", "not_found"}, Refusal{"", "not_found"},
        Refusal{"settings.json.bak-zephra-5", "invalid_backup"}}) {
    EXPECT_EQ(failure_code([&] { restore_backup("claude-code", r.id); }), r.code) << r.id;
    EXPECT_EQ(read_bytes(settings), "{\"model\": \"now\"}\n");
  }

  // Counted after the refusals and including the planted copy number 5, so the checks below
  // measure only what the restores add.
  const auto before = testing::backups_of(settings).size();
  const Json done = restore_backup("claude-code", id);
  EXPECT_EQ(done["changed"], true);
  EXPECT_EQ(read_bytes(settings), old_bytes);
  ASSERT_TRUE(done["backup_path"].is_string());
  EXPECT_EQ(read_bytes(done["backup_path"].get<std::string>()), "{\"model\": \"now\"}\n");
  EXPECT_EQ(testing::backups_of(settings).size(), before + 1);

  // Restoring it again changes nothing and makes no copy.
  const Json again = restore_backup("claude-code", id);
  EXPECT_EQ(again["changed"], false);
  EXPECT_EQ(testing::backups_of(settings).size(), before + 1);
}

// A restored setup of the user's own (here another provider) becomes the
// capture: the previous-provider return then brings exactly it back.
TEST_F(Backups, ARestoredOwnSetupBecomesTheNewCapture) {
  sim::ScopedSimulatedGateway gateway;
  write_bytes(settings, "{}\n");
  // Puts the tool on the gateway with an empty setup as what came before. The restore below must
  // replace that capture, or the return would bring back the empty file.
  configure_tool("claude-code", kKey, "claude-sonnet-5[1m]");
  const std::string own =
      "{\n  \"env\": {\n    \"ANTHROPIC_BASE_URL\": \"https://openrouter.ai/api\"\n  }\n}\n";
  write_bytes(user.claude_home() / "settings.json.bak-zephra-77", own);

  const Json done = restore_backup("claude-code", "settings.json.bak-zephra-77");
  EXPECT_EQ(done["recaptured"], true);
  EXPECT_EQ(connection_overview("claude-code")["previous_provider"], "openrouter.ai");
  // Leaves the restored setup first, so that the return to "previous" has to write the file again
  // and the byte comparison proves something.
  switch_mode("claude-code", "api");
  switch_mode("claude-code", "previous");
  EXPECT_EQ(read_bytes(settings), own);

  // A restored gateway configuration keeps the capture as it was.
  std::string gateway_id;
  const Json listing = list_backups("claude-code");
  // A gateway copy exists because restoring number 77 first backed up the gateway file then in
  // place. The loop does not stop at a match, so with the newest first it ends on the oldest such
  // copy.
  for (const Json& b : listing["backups"])
    if (b["mode"] == "api") gateway_id = b["id"].get<std::string>();
  // Stops here when no gateway copy was found, since an empty id would make the restore below fail
  // for an unrelated reason.
  ASSERT_FALSE(gateway_id.empty());
  write_bytes(settings, "{}\n");
  const Json back = restore_backup("claude-code", gateway_id);
  EXPECT_EQ(back["recaptured"], false);
  EXPECT_EQ(connection_overview("claude-code")["previous_provider"], "openrouter.ai");
}

// A linked config.toml is backed up beside the file the link finally names:
// those copies are listed (by their real path) and restored through the link.
TEST_F(Backups, ALinkedConfigurationsBackupsAreListedAndRestoredThroughIt) {
  const fs::path real = user.root() / "dot" / "b" / "real.toml";
  const fs::path middle = user.root() / "dot" / "a" / "link2.toml";
  write_bytes(real, "model_provider = \"openrouter\"\n");
  fs::create_directories(middle.parent_path());
  // A relative target is resolved from the folder of the link itself: from dot/a, "../b/real.toml"
  // leads to dot/b/real.toml. With config.toml pointing at this link, the chain has two steps.
  ZEPHRA_SYMLINK_OR_SKIP("../b/real.toml", middle);
  fs::create_directories(config.parent_path());
  ZEPHRA_SYMLINK_OR_SKIP(fs::relative(middle, config.parent_path()), config);
  const std::string saved = *_backup(config);
  write_bytes(real, "model = \"now\"\n");

  const Json listing = list_backups("codex");
  // Must be fatal, because the next line takes the first element.
  ASSERT_EQ(listing["backups"].size(), 1u) << listing.dump();
  const Json& b = listing["backups"][0];
  EXPECT_EQ(b["path"], saved);
  EXPECT_EQ(saved.find(".."), std::string::npos) << saved;
  // Both sides have to be canonical, as the temporary root may itself be reached through a link.
  EXPECT_EQ(fs::path(saved).parent_path(), fs::canonical(real.parent_path()));
  EXPECT_EQ(b["target_path"], native_path_text(config));
  EXPECT_EQ(b["provider"], "openrouter");
  // The heading names where the copies are, not the link's folder.
  EXPECT_EQ(listing["folders"], Json::array({native_path_text(fs::canonical(real.parent_path()))}));

  EXPECT_EQ(restore_backup("codex", b["id"].get<std::string>())["changed"], true);
  // An atomic write that renamed its new file over config.toml would replace the link with a plain
  // file and leave real.toml unchanged. The write has to land on the link's final target.
  EXPECT_TRUE(fs::is_symlink(config));
  EXPECT_EQ(read_bytes(real), "model_provider = \"openrouter\"\n");
  EXPECT_EQ(list_backups("codex")["backups"].size(), 2u) << "the current file was copied first";
}

// A restored file that holds no gateway key keeps the backup's own
// permissions; one that holds a key keeps group and other out.
TEST_F(Backups, RestoreGivesTheBackupsModeOnlyToAFileWithoutTheKey) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files carry no mode bits to give back or to take from group and other";
#endif
  struct Row {
    std::string bytes;
    unsigned expected;
  };
  const std::string on_gateway = "{\"env\": {\"ANTHROPIC_BASE_URL\": \"" + gateway_roots().primary +
                                 "\", \"ANTHROPIC_AUTH_TOKEN\": \"" + kKey + "\"}}\n";
  int n = 0;
  // The third row has the key in an ordinary note, with no gateway address, and still expects
  // 0600: what counts is the key being in the bytes, not the file being a gateway configuration.
  for (const Row& row : {Row{"{\"model\": \"opus\"}\n", 0644u}, Row{on_gateway, 0600u},
                         Row{"{\"note\": \"" + std::string(kKey) + "\"}\n", 0600u}}) {
    const std::string id = "settings.json.bak-zephra-" + std::to_string(100 + n++);
    write_bytes(user.claude_home() / id, row.bytes);
    // Every backup starts at 0644 and the current file at 0600. The first row can only reach 0644
    // by taking the backup's mode, and the others show 0644 losing its group and other bits, which
    // gives 0600.
    platform::set_file_mode(user.claude_home() / id, 0644);
    write_bytes(settings, "{}\n");
    platform::set_file_mode(settings, 0600);
    restore_backup("claude-code", id);
    EXPECT_EQ(read_bytes(settings), row.bytes);
    EXPECT_EQ(platform::file_mode(settings), row.expected) << row.bytes;
  }
}

TEST(LineDiff, MarksWhatEachSideHoldsAlone) {
  using Lines = std::vector<std::string>;
  struct Row {
    Lines from, to;
    std::string expected;  // ops then texts
    // Rows that leave this out get the same limit as the function's default; a row sets it to test
    // a small budget.
    std::size_t cells = 4'000'000;
  };
  auto render = [](const std::vector<DiffLine>& diff) {
    std::string out;
    for (const auto& line : diff) out += std::string(1, line.op) + line.text + "|";
    return out;
  };
  // Where lines were replaced, the removed ones come before the added ones. The last row compares
  // four lines with three, 12 cells in full against a limit of 4, and still expects the shared
  // first and last lines to be kept, with just the middle marked as changed.
  const Row rows[] = {
      {{}, {}, ""},
      {{"a"}, {"a"}, "=a|"},
      {{"a", "b", "c"}, {"a", "c"}, "=a|-b|=c|"},
      {{"a", "c"}, {"a", "b", "c"}, "=a|+b|=c|"},
      {{"x", "a", "y"}, {"z", "a", "w"}, "-x|+z|=a|-y|+w|"},
      {{"a", "b"}, {}, "-a|-b|"},
      {{"h", "1", "2", "t"}, {"h", "3", "t"}, "=h|-1|-2|+3|=t|", 4},
  };
  for (const Row& row : rows) EXPECT_EQ(render(line_diff(row.from, row.to, row.cells)), row.expected);
}

TEST(MaskSecrets, HidesKeysAndSecretValues) {
  // A secret-looking member loses its whole value, whatever the key's form, while a key in free
  // text keeps its zp_test_ prefix. Quotes and the trailing comma stay, and requires_openai_auth
  // keeps its bare false despite its name.
  const std::pair<std::string, std::string> rows[] = {
      {R"(experimental_bearer_token = "zp_live_AbC-123")", R"(experimental_bearer_token = "••••")"},
      {R"(    "ANTHROPIC_AUTH_TOKEN": "sk-or-v1-abc",)", R"(    "ANTHROPIC_AUTH_TOKEN": "••••",)"},
      {R"("inferenceGatewayApiKey": "zp_test_x")", R"("inferenceGatewayApiKey": "••••")"},
      {"# old key zp_test_Secret_9 here", "# old key zp_test_•••• here"},
      {R"(model = "gpt-6-astra[1m]")", R"(model = "gpt-6-astra[1m]")"},
      {"requires_openai_auth = false", "requires_openai_auth = false"},
  };
  for (const auto& [line, expected] : rows) EXPECT_EQ(mask_secrets(line), expected);
}

TEST_F(Backups, DiffComparesTheCurrentFileWithTheBackupWithoutShowingKeys) {
  write_bytes(settings, "{\n  \"env\": {\n    \"ANTHROPIC_AUTH_TOKEN\": \"zp_test_DiffSecret1\"\n  }\n}\n");
  const std::string id = fs::path(*_backup(settings)).filename().string();
  write_bytes(settings, "{\n  \"model\": \"x\"\n}\n");
  const Json diff = diff_backup("claude-code", id);
  EXPECT_EQ(diff["identical"], false);
  // Searches the whole serialised result, so the key may not appear in any field. It looks for the
  // part after the prefix, because masking can leave the prefix readable.
  EXPECT_EQ(diff.dump().find("DiffSecret1"), std::string::npos);
  // Entry 0 is the opening brace both files share. The model line exists just in the current file,
  // so restoring would remove it, and it precedes the env line that the backup brings back.
  EXPECT_EQ(diff["lines"][1], (Json{{"op", "-"}, {"text", "  \"model\": \"x\""}}));
  EXPECT_EQ(diff["lines"][2], (Json{{"op", "+"}, {"text", "  \"env\": {"}}));
  EXPECT_EQ(diff_backup("claude-code", id)["path"], native_path_text(user.claude_home() / id));
}

}  // namespace
}  // namespace zephra
