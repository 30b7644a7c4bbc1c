// The built zephra-ondara, in demo mode, through the sequences a user lives:
// a hand edit made on the account, damaged records and keys, a configuration
// kept in a dotfiles folder, odd files in a tool's place and two processes at
// once. The user's own data must come through every one of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/e2e/app_under_test.h"
#include "app/e2e/child_process.h"
#include "core/json.h"
#include "platform/user_lock.h"
#include "testing/test_env.h"

namespace zephra::e2e {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// The leak check in run() searches both outputs for the tail "SafetySecret7", so a new value here
// must keep that ending or be changed there too.
constexpr const char* KEY = "zp_test_e2e_SafetySecret7";
constexpr const char* CODEX_MODEL = "gpt-6-astra[1m]";
constexpr const char* CLAUDE_MODEL = "claude-sonnet-5[1m]";

// gtest builds a new fixture, and so a new Sandbox, for each TEST_F. Within one test the runs
// share it: what a connect saved is what the next switch works from.
class CliDataSafety : public ::testing::Test {
 protected:
  Finished run(std::vector<std::string> args, bool with_key = false) {
    std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox",
                                     sandbox_.root().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // nullopt removes a variable from the child's environment. Without this a ZEPHRA_KEY exported
    // in the developer's shell would reach the runs that have to manage without a key.
    std::map<std::string, std::optional<std::string>> changes = {{"ZEPHRA_KEY", std::nullopt},
                                                                 {"DISPLAY", std::nullopt}};
    if (with_key) changes["ZEPHRA_KEY"] = KEY;
    Finished f = run_to_end(argv, environment_with(changes), "", std::chrono::seconds(60));
    // Searching for the end of the key alone also catches output that masks its beginning but
    // still shows the rest.
    for (const std::string* stream : {&f.out, &f.err})
      EXPECT_EQ(stream->find("SafetySecret7"), std::string::npos);
    return f;
  }
  Finished connect(const std::string& tool) {
    return run({"connect", tool, "--model", tool == "codex" ? CODEX_MODEL : CLAUDE_MODEL}, true);
  }
  // Returns the "details" of the answer, or a null Json when the switch failed. The check is
  // non-fatal, so the caller goes on to compare the files either way.
  Json to_account(const std::string& tool) {
    Finished f = run({"switch", tool, "account", "--json"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    return f.status == 0 ? parse_json(f.out)["details"] : Json();
  }
  fs::path file_of(const std::string& tool) const {
    return tool == "codex" ? sandbox_.codex_home() / "config.toml" : sandbox_.claude_home() / "settings.json";
  }
  // The comments, blank lines and indentation matter because the tests compare bytes. "o3" and
  // "opus" must each occur once here: the hand edit finds its place by searching for them.
  std::string own_text(const std::string& tool) const {
    return tool == "codex" ? "# mine\nmodel = \"o3\"\n\n[tui]\nnotifications = true\n# theme = \"dark\"\n"
                           : "{\n  \"env\": {\n    \"KEEP\": \"1\"\n  },\n  \"model\": \"opus\"\n}\n";
  }
  Sandbox sandbox_;
};

const std::vector<std::string> kTools = {"codex", "claude-code"};

TEST_F(CliDataSafety, HandEditOnTheAccountSurvivesReconnectAndReturn) {
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    const fs::path file = file_of(tool);
    write_bytes(file, own_text(tool));
    ASSERT_EQ(connect(tool).status, 0);
    to_account(tool);
    EXPECT_EQ(read_bytes(file), own_text(tool));
    std::string edited = own_text(tool);
    // Replaces the model's name between its quotes, 2 characters for o3 and 4 for opus, so the
    // file stays valid: model = "hand-edit".
    edited.replace(edited.find(tool == "codex" ? "o3" : "opus"), tool == "codex" ? 2 : 4, "hand-edit");
    write_bytes(file, edited);
    // The first connect already saved the unedited text. This second round shows that a reconnect
    // takes the file as it is now, so that the return gives back the edit and not the older text.
    ASSERT_EQ(connect(tool).status, 0);
    to_account(tool);
    EXPECT_EQ(read_bytes(file), edited) << "the hand edit was reverted";
  }
}

TEST_F(CliDataSafety, DamagedRecordOrUserKeyDoesNotTrapTheTool) {
  struct Damage {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. A record path depends on
    // the tool, while user.key is one file for both tools, so those two lambdas ignore the name.
    fs::path (*where)(const Sandbox&, const std::string& tool);
    std::string bytes;
  } damages[] = {
      {"empty record", [](const Sandbox& s, const std::string& t) { return s.records() / (t + ".json"); },
       ""},
      {"record of garbage",
       [](const Sandbox& s, const std::string& t) { return s.records() / (t + ".json"); },
       "{\"version\": 1, \"protected\": \"QUJDRA==\"}"},
      {"zero-length user.key",
       [](const Sandbox& s, const std::string&) {
         return s.root() / "local" / "Zephra" / "keys" / "user.key";
       },
       ""},
      {"truncated user.key",
       [](const Sandbox& s, const std::string&) {
         return s.root() / "local" / "Zephra" / "keys" / "user.key";
       },
       "0123456789"},
  };
  for (const auto& damage : damages) {
    for (const std::string& tool : kTools) {
      SCOPED_TRACE(std::string(damage.name) + " / " + tool);
      // Every damage and tool pair starts from nothing. The user.key spoilt by one case lies under
      // "local" and would otherwise still be there for the next connect.
      fs::remove_all(sandbox_.root() / "home");
      fs::remove_all(sandbox_.root() / "local");
      write_bytes(file_of(tool), own_text(tool));
      ASSERT_EQ(connect(tool).status, 0);
      // Has to follow the connect, which must succeed with sound files; the damage then replaces
      // what is on disk before the switch reads it.
      write_bytes(damage.where(sandbox_, tool), damage.bytes);

      Finished human = run({"switch", tool, "account"});
      EXPECT_EQ(human.status, 0) << human.err;
      EXPECT_EQ(read_bytes(file_of(tool)), own_text(tool));
      EXPECT_EQ(human.err.find("Windows"), std::string::npos) << human.err;
      // The same notice is expected in all four cases, including those where the key file and not
      // the record was damaged.
      EXPECT_NE(human.err.find("estava ilegível e foi refeito"), std::string::npos) << human.err;
      // Back to the gateway without the key: the rebuilt record serves.
      Finished api = run({"switch", tool, "api"});
      EXPECT_EQ(api.status, 0) << api.out << api.err;
    }
  }
}

TEST_F(CliDataSafety, LinkedConfigurationIsWrittenThroughAndGivenBack) {
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    const fs::path real = sandbox_.root() / "dotfiles" / tool / file_of(tool).filename();
    write_bytes(real, own_text(tool));
    ::chmod(real.c_str(), 0644);
    // create_symlink does not make missing parent folders, so the tool's folder has to exist
    // first.
    fs::create_directories(file_of(tool).parent_path());
    fs::create_symlink(real, file_of(tool));

    ASSERT_EQ(connect(tool).status, 0);
    EXPECT_TRUE(fs::is_symlink(file_of(tool)));
    EXPECT_NE(read_bytes(real).find("zp_test_e2e_"), std::string::npos) << "the dotfile was not updated";
    // While the file holds the key, group and others must have no access, although it started as
    // 0644. The return to the account below must bring 0644 back.
    EXPECT_EQ(fs::status(real).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    EXPECT_FALSE(testing::backups_of(real).empty()) << "backups sit beside the real file";

    const Json back = to_account(tool);
    EXPECT_TRUE(fs::is_symlink(file_of(tool)));
    EXPECT_EQ(read_bytes(real), own_text(tool));
    EXPECT_EQ(
        fs::status(real).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }

  // A link to nothing is refused by name, and nothing is created.
  const fs::path dangling = sandbox_.root() / "dotfiles" / "gone" / "settings.json";
  // After the loop this path is still a link. fs::remove deletes the link itself and not its
  // target, which frees the name for the dangling one.
  fs::remove(file_of("claude-code"));
  fs::create_symlink(dangling, file_of("claude-code"));
  Finished refused = connect("claude-code");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("não existe"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dangling.parent_path()));
}

TEST_F(CliDataSafety, OddFilesInAToolsPlaceAreRefusedNotRead) {
  fs::create_directories(sandbox_.codex_home());
  // Opening a FIFO for reading waits for a writer, and /dev/zero has no end, so the program has to
  // refuse both by file type instead of trying their contents.
  ASSERT_EQ(::mkfifo(file_of("codex").c_str(), 0600), 0);
  fs::create_directories(sandbox_.claude_home());
  fs::create_symlink("/dev/zero", file_of("claude-code"));
  for (const std::string& tool : kTools) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status", tool}, std::vector<std::string>{"switch", tool, "account"}}) {
      Finished f = run(args);  // a read that blocked or never ended would hit the time limit
      EXPECT_EQ(f.status, 1) << args[0] << " " << tool << ": " << f.out << f.err;
      // Human text is wrapped to the terminal's width: compare with the line
      // breaks read as spaces.
      std::string err = f.err;
      for (char& c : err)
        if (c == '\n') c = ' ';
      EXPECT_NE(err.find("não é um arquivo comum"), std::string::npos) << f.err;
    }
  }
  // The FIFO must go first: opening it for writing with no reader would block the test itself.
  fs::remove(file_of("codex"));
  // One long comment line, 5,242,887 bytes in all (6 + 5 MiB + 1). It is still valid TOML, which
  // leaves the size as the reason for the refusal.
  write_bytes(file_of("codex"), "# big\n" + std::string(5 * 1024 * 1024, '#') + "\n");
  Finished big = connect("codex");
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.err.find("grande demais"), std::string::npos) << big.err;
}

TEST_F(CliDataSafety, ASecondProcessGetsTheBusyTextAndWritesNothing) {
  write_bytes(file_of("codex"), own_text("codex"));
  // Another process of this user is writing: it holds the user's write lock.
  fs::create_directories(sandbox_.root() / "local" / "Zephra");
  // The test process holds the lock while the commands run as separate processes. The path must be
  // the one the program uses inside its sandbox, or nothing would be busy.
  auto other = platform::UserLock::try_acquire(sandbox_.root() / "local" / "Zephra" / "write.lock");
  ASSERT_NE(other, nullptr);
  Finished busy = connect("codex");
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.err.find("Uma configuração já está em andamento"), std::string::npos) << busy.err;
  Finished busy_switch = run({"switch", "codex", "account"});
  EXPECT_EQ(busy_switch.status, 1);
  EXPECT_NE(busy_switch.err.find("Outra alteração já está em andamento"), std::string::npos)
      << busy_switch.err;
  EXPECT_EQ(read_bytes(file_of("codex")), own_text("codex"));
  // A refused connect must leave no record behind either, not just an untouched configuration.
  EXPECT_FALSE(fs::exists(sandbox_.records() / "codex.json"));
  // Reading goes on meanwhile, and the lock is free again once its holder ends.
  EXPECT_EQ(run({"status", "codex"}).status, 0);
  // Destroying the holder releases the lock, so the same connect that was refused above now
  // succeeds.
  other.reset();
  EXPECT_EQ(connect("codex").status, 0);
}

}  // namespace
}  // namespace zephra::e2e
