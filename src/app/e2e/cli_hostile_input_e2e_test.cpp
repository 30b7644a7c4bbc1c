// The built zephra-ondara, in demo mode, against hostile input and leftovers:
// an endless key on standard input, odd files beside the tools' files,
// gateway answers that would spoil them, files the user locked, a killed
// writer. Nothing may hang, trap a tool or say "ok" while losing data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/e2e/app_under_test.h"
#include "app/e2e/child_process.h"
#include "core/json.h"
#include "testing/test_env.h"

namespace zephra::e2e {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// The tail HostileSecret9 is also spelled out in run(), which searches every output for it. Change
// both together, or the leak check would look for a text that no key contains.
constexpr const char* KEY = "zp_test_e2e_HostileSecret9";
constexpr const char* KEY_FORMAT_TEXT = "Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.";

constexpr const char* CODEX_MODEL = "gpt-6-astra[1m]";
constexpr const char* CLAUDE_MODEL = "claude-sonnet-5[1m]";

// A gateway simulator of our own, serving `models` as the model list.
class ServedList {
 public:
  // The list is written before the simulator starts, since its path is handed over on the command
  // line. The addresses are then learned from the simulator's log, and a start that takes too long
  // leaves them empty for ready() to tell.
  ServedList(const fs::path& folder, const std::string& models) {
    const fs::path list = folder / "models.json", log = folder / "sim.log";
    ca_ = folder / "sim-ca.pem";
    write_bytes(list, models);
    sim_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{simulator_executable().string(), "--ca-out", ca_.string(), "--models-file",
                                 list.string()},
        environment_with({}), log);
    // At most 400 rounds of 50 ms, about 20 seconds. The certificate file is waited for too,
    // because options() passes its path to the program. Each round reads the log again from its
    // start.
    for (int i = 0; i < 400 && (primary_.empty() || legacy_.empty() || !fs::exists(ca_)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) {
        // The offsets are the lengths of the prefixes: "primary: " has 9 characters, "legacy: "
        // has 8.
        if (line.rfind("primary: ", 0) == 0) primary_ = line.substr(9);
        if (line.rfind("legacy: ", 0) == 0) legacy_ = line.substr(8);
      }
    }
  }
  std::vector<std::string> options() const {
    return {"--gateway", primary_, "--legacy-gateway", legacy_, "--ca", ca_.string()};
  }
  bool ready() const { return !primary_.empty() && !legacy_.empty(); }

 private:
  fs::path ca_;
  std::string primary_, legacy_;
  std::unique_ptr<ChildProcess> sim_;
};

// Each test gets a new sandbox, but the tools or cases looped over inside one test share it.
// Commands go through run(), which joins argv_of() with a controlled environment; connect(),
// json_of() and failure_of() build on it and differ in whether they pass the key and which exit
// status they expect.
class CliHostileInput : public ::testing::Test {
 protected:
  std::vector<std::string> argv_of(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox", sandbox_.root().string()};
    // The gateway options appear only after serve() was called. They come before the command,
    // beside the other options that hold for the whole program.
    if (gateway_) {
      const auto options = gateway_->options();
      argv.insert(argv.end(), options.begin(), options.end());
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // The key is handed over in ZEPHRA_KEY and only on request, so a run without it has to manage
  // with what an earlier connection saved or with `input`. Both output streams are checked on
  // every run, whatever the test is about.
  Finished run(const std::vector<std::string>& args, bool with_key = false, const std::string& input = {}) {
    std::map<std::string, std::optional<std::string>> changes = {{"ZEPHRA_KEY", std::nullopt},
                                                                 {"DISPLAY", std::nullopt}};
    if (with_key) changes["ZEPHRA_KEY"] = KEY;
    Finished f = run_to_end(argv_of(args), environment_with(changes), input, std::chrono::seconds(60));
    // Looking for the tail instead of the whole key also finds a key whose zp_test_ beginning was
    // cut off or masked.
    for (const std::string* stream : {&f.out, &f.err})
      EXPECT_EQ(stream->find("HostileSecret9"), std::string::npos);
    return f;
  }
  Finished connect(const std::string& tool) {
    return run({"connect", tool, "--model", tool == "codex" ? CODEX_MODEL : CLAUDE_MODEL}, true);
  }
  // Runs without the key, so the status, switch and backups commands asked through here must work
  // from saved state. An answer that does not parse is recorded as a failure and the test goes on
  // with an empty value.
  Json json_of(const std::vector<std::string>& args, int expected_status = 0) {
    std::vector<std::string> with_json = args;
    with_json.push_back("--json");
    Finished f = run(with_json);
    EXPECT_EQ(f.status, expected_status) << f.out << f.err;
    try {
      return parse_json(f.out);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << f.out << f.err;
      return Json();
    }
  }
  // The failure of a command as --json gives it (human output wraps texts
  // at 80 columns): {"error", "code"}, or null when it did not fail.
  Json failure_of(const std::vector<std::string>& args, bool with_key = false) {
    std::vector<std::string> with_json = args;
    with_json.push_back("--json");
    Finished f = run(with_json, with_key);
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    try {
      const Json answer = parse_json(f.out);
      // An answer that parses but reports no failure, and one that does not parse, both fall
      // through to the same ADD_FAILURE below; that is why the catch is empty.
      if (answer["ok"] == false) return answer;
    } catch (const std::exception&) {
    }
    ADD_FAILURE() << "no failure: " << f.out << f.err;
    return Json();
  }
  // Any name other than "codex" is taken as claude-code; own_text() and connect() make the same
  // choice.
  fs::path file_of(const std::string& tool) const {
    return tool == "codex" ? sandbox_.codex_home() / "config.toml" : sandbox_.claude_home() / "settings.json";
  }
  // Holds settings that have nothing to do with the connection, a comment in the TOML and a fixed
  // layout. Comparing bytes after a return therefore shows that these came back too, not just the
  // model.
  std::string own_text(const std::string& tool) const {
    return tool == "codex" ? "# mine\nmodel = \"o3\"\n\n[tui]\nnotifications = true\n"
                           : "{\n  \"env\": {\n    \"KEEP\": \"1\"\n  },\n  \"model\": \"opus\"\n}\n";
  }
  // Call it before the first command that should see the list, since argv_of() adds the gateway
  // options only from then on.
  void serve(const std::string& models) {
    gateway_ = std::make_unique<ServedList>(sandbox_.root(), models);
    ASSERT_TRUE(gateway_->ready());
  }
  // Members are destroyed in reverse order, so the simulator's owner goes before the sandbox whose
  // root holds its list, log and certificate.
  Sandbox sandbox_;
  std::unique_ptr<ServedList> gateway_;
};

const std::vector<std::string> kTools = {"codex", "claude-code"};

TEST_F(CliHostileInput, AKeyOfAnyLengthOnStandardInputEndsWithTheKeyFormatText) {
  // "zp_test_" has 8 characters, so `fits` is exactly 65536 long and the third input is one
  // longer. A reader that quietly cut its input at 64 KiB would be left with a text that still
  // begins like a key, so this case shows that the excess is noticed and not dropped.
  const std::string fits = "zp_test_" + std::string(64 * 1024 - 8, 'a');
  for (const std::string& input : {std::string(64 * 1024, 'L'), std::string(4 * 1024 * 1024, 'L'), fits + "a"}) {
    SCOPED_TRACE(input.size());
    const auto started = std::chrono::steady_clock::now();
    Finished f = run({"validate", "codex"}, false, input);
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.err.find(KEY_FORMAT_TEXT), std::string::npos) << f.err;
    // Tighter than the 60 seconds run() allows, so a run that does end, but slowly, fails as well.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  }
}

TEST_F(CliHostileInput, AnIntegerBeyond64BitsIsKeptDigitForDigitAndBlocksNothing) {
  // Both numbers lie outside 64 bits: the first is about 1.2e29 against an unsigned maximum of
  // about 1.8e19, the second about -9.9e19 against a signed minimum of about -9.2e18. Read as a
  // double, either would keep only some 17 digits.
  const std::string own =
      "{\n  \"env\": {\n    \"KEEP\": \"1\"\n  },\n  \"limits\": {\n    \"huge\": 123456789012345678901234567890,\n"
      "    \"negative\": -98765432109876543210\n  },\n  \"model\": \"opus\"\n}\n";
  write_bytes(file_of("claude-code"), own);
  const Json before = json_of({"status", "claude-code"});
  EXPECT_EQ(before["connection"]["mode"], "account");
  EXPECT_EQ(before["connection"]["model"], "opus");

  ASSERT_EQ(connect("claude-code").status, 0);
  const std::string on_gateway = read_bytes(file_of("claude-code"));
  // The comma here and the line break below belong to the search: a number written back with an
  // added ".0", an exponent or extra digits would not match.
  EXPECT_NE(on_gateway.find("\"huge\": 123456789012345678901234567890,"), std::string::npos) << on_gateway;
  EXPECT_NE(on_gateway.find("\"negative\": -98765432109876543210\n"), std::string::npos) << on_gateway;
  EXPECT_EQ(json_of({"status", "claude-code"})["connection"]["mode"], "api");

  const Json back = json_of({"switch", "claude-code", "account"});
  EXPECT_EQ(back["ok"], true);
  EXPECT_EQ(read_bytes(file_of("claude-code")), own);

  // The same integer among the values a return gives back (a member of env).
  const std::string env_big = "{\n  \"env\": {\n    \"ANTHROPIC_MODEL\": 99999999999999999999999\n  }\n}\n";
  // The file is on the account again at this point, so overwriting it starts a second round in the
  // same sandbox.
  write_bytes(file_of("claude-code"), env_big);
  ASSERT_EQ(connect("claude-code").status, 0);
  EXPECT_EQ(json_of({"switch", "claude-code", "account"})["ok"], true);
  EXPECT_EQ(read_bytes(file_of("claude-code")), env_big);
}

TEST_F(CliHostileInput, OddEntriesNamedLikeBackupsNeverTrapAReturnAndAreNeverOffered) {
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    write_bytes(file_of(tool), own_text(tool));
    // This connection makes the one real copy. The entries added next sort after it, so a return
    // that simply took the newest name would meet a link to nothing, a folder or an empty file.
    ASSERT_EQ(connect(tool).status, 0);
    const fs::path folder = file_of(tool).parent_path();
    const std::string name = file_of(tool).filename().string();
    // Named like copies newer than every real one.
    fs::create_symlink(folder / "gone", folder / (name + ".bak-zephra-9999999999999999991"));
    fs::create_directories(folder / (name + ".bak-zephra-9999999999999999992"));
    write_bytes(folder / (name + ".bak-zephra-9999999999999999993"), "");

    const Json back = json_of({"switch", tool, "account"});
    EXPECT_EQ(back["ok"], true);
    EXPECT_EQ(read_bytes(file_of(tool)), own_text(tool));

    const Json listed = json_of({"backups", tool});
    // The run of nines is part of all three planted names and so stands for any of them.
    for (const Json& copy : listed["backups"]) EXPECT_EQ(copy["id"].get<std::string>().find("99999999"), std::string::npos) << copy;
    std::map<std::string, std::string> ignored;
    for (const Json& odd : listed["ignored"]) ignored[odd["id"].get<std::string>()] = odd["reason"].get<std::string>();
    // An id missing from the answer reads as an empty reason from the map, so it fails here as
    // well.
    EXPECT_EQ(ignored[name + ".bak-zephra-9999999999999999991"], "é um link, não uma cópia");
    EXPECT_EQ(ignored[name + ".bak-zephra-9999999999999999992"], "é uma pasta, não uma cópia");
    EXPECT_EQ(ignored[name + ".bak-zephra-9999999999999999993"], "está vazia");
    Finished human = run({"backups", tool});
    EXPECT_NE(human.out.find("está vazia"), std::string::npos) << human.out;

    // Naming the empty copy outright must not get round the filter: restoring it would leave the
    // tool with an empty file.
    Finished restore = run({"restore", tool, name + ".bak-zephra-9999999999999999993", "--json"});
    EXPECT_EQ(restore.status, 1);
    EXPECT_EQ(parse_json(restore.out)["code"], "not_found") << restore.out;
    EXPECT_EQ(read_bytes(file_of(tool)), own_text(tool));
  }
}

// A list under the 4 MB the model answer may hold whose catalog would not be.
std::string many_models(int count) {
  // The comma goes before every entry but the first: a count of 2 gives {"data": [{"id":
  // "gpt-many-0"},{"id": "gpt-many-1"}]}.
  std::string list = "{\"data\": [";
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string("{\"id\": \"gpt-many-") + std::to_string(i) + "\"}";
  return list + "]}";
}

TEST_F(CliHostileInput, AModelListWhoseCatalogWouldBeTooLargeIsRefusedBeforeAnythingIsWritten) {
  // At no more than 25 bytes an entry, 12000 models make an answer of about 0.3 MB, far below the
  // limit. The catalog passes 4 MB once each model takes about 350 bytes there, so it is the
  // catalog that is refused, not the answer.
  serve(many_models(12000));
  write_bytes(file_of("codex"), own_text("codex"));
  const std::string error = failure_of({"connect", "codex", "--model", "gpt-many-0"}, true).value("error", "");
  // Only the beginning and the end are compared; the size between them depends on how the catalog
  // is laid out.
  EXPECT_TRUE(error.starts_with("A lista de modelos deste acesso daria ao Codex um catálogo de ")) << error;
  EXPECT_TRUE(error.ends_with(" MB, mais do que os 4 MB que este programa lê de volta. Nada foi alterado; fale "
                              "com o suporte Zephra Ondara."))
      << error;
  // The refusal has to come before the first write of any kind: configuration, catalog, record,
  // and even the backup that precedes a change.
  EXPECT_EQ(read_bytes(file_of("codex")), own_text("codex"));
  EXPECT_FALSE(fs::exists(sandbox_.codex_home() / "zephra-models.json"));
  EXPECT_FALSE(fs::exists(sandbox_.records() / "codex.json"));
  EXPECT_TRUE(testing::backups_of(file_of("codex")).empty());
}

TEST_F(CliHostileInput, OurCatalogTooLargeOrDamagedIsReportedAndWrittenAgain) {
  write_bytes(file_of("codex"), own_text("codex"));
  ASSERT_EQ(connect("codex").status, 0);
  const fs::path catalog = sandbox_.codex_home() / "zephra-models.json";
  // The reference for every repair below: the catalog must come back with the same bytes, not
  // merely as valid JSON.
  const std::string good = read_bytes(catalog);
  struct Spoiled {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"larger than 4 MB", "{\"models\": [], \"pad\": \"" + std::string(6 * 1024 * 1024, 'x') + "\"}\n"},
      {"not JSON", "{\"models\": ["},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(catalog, c.bytes);
    const Json status = json_of({"status", "codex"});
    // A spoiled catalog does not turn the connection into something else: status still succeeds,
    // says "api" and asks for a repair.
    EXPECT_EQ(status["connection"]["mode"], "api");
    EXPECT_EQ(status["connection"]["needs_repair"], true);
    // Switching to the mode already in use is the repair. No key is passed, so the saved
    // connection must be enough.
    Finished repaired = run({"switch", "codex", "api"});
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_EQ(read_bytes(catalog), good);
    EXPECT_EQ(json_of({"status", "codex"})["connection"]["needs_repair"], false);
  }
}

TEST_F(CliHostileInput, AWriteLockThatCannotBeOpenedRefusesEveryWrite) {
  write_bytes(file_of("codex"), own_text("codex"));
  const fs::path lock = sandbox_.root() / "local" / "Zephra" / "write.lock";
  // A folder cannot be opened for writing even by root, so this holds whichever user runs the
  // tests; taking permissions away would not.
  fs::create_directories(lock);  // a folder in the lock file's place
  // Going back to the account changes files just as connecting does, so both must ask for the
  // lock.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"connect", "codex", "--model", CODEX_MODEL}, std::vector<std::string>{"switch", "codex", "account"}}) {
    const Json failure = failure_of(args, true);
    EXPECT_EQ(failure.value("error", ""),
              "O arquivo de trava " + lock.string() +
                  ", que impede duas alterações ao mesmo tempo, não pôde ser aberto: há uma pasta ou outro item no "
                  "lugar dele, ou falta acesso à pasta. Nada foi alterado; remova esse item ou corrija o acesso e "
                  "tente de novo.")
        << args[0];
    EXPECT_EQ(failure.value("code", ""), "file");
  }
  EXPECT_EQ(read_bytes(file_of("codex")), own_text("codex"));
  EXPECT_FALSE(fs::exists(sandbox_.records() / "codex.json"));
  EXPECT_EQ(run({"status", "codex"}).status, 0) << "reading needs no lock";
}

// The id of a process that has ended.
unsigned long ended_process_id() {
  // The child leaves through _exit so that it neither flushes output buffers copied from the test
  // nor runs its exit handlers. The wait below reaps it; until then the id would still belong to a
  // zombie process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<unsigned long>(child);
}

TEST_F(CliHostileInput, AnyCommandSweepsTheTemporaryFilesOfAKilledWriter) {
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    fs::create_directories(file_of(tool).parent_path());
    const std::string name = file_of(tool).filename().string();
    // The process id in the name tells whose file it is, as in
    // .config.toml.4711-0123456789abcdef.tmp. This one names an ended process, the next one the
    // test itself, which is still running while the command sweeps.
    const fs::path dead = file_of(tool).parent_path() / ("." + name + "." + std::to_string(ended_process_id()) + "-0123456789abcdef.tmp");
    const fs::path alive = file_of(tool).parent_path() / ("." + name + "." + std::to_string(::getpid()) + "-fedcba9876543210.tmp");
    // Always the codex record, in the claude-code round too: a command about one tool also sweeps
    // what was left of another's record.
    const fs::path records = sandbox_.records() / (".codex.json." + std::to_string(ended_process_id()) + "-00112233445566ff.tmp");
    for (const fs::path& leftover : {dead, alive, records}) write_bytes(leftover, "experimental_bearer_token = \"zp_test_e2e_Leftover\"\n");
    // A first connection killed before its rename: no file, only the leftover.
    Finished status = run({"status", tool});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_FALSE(fs::exists(dead)) << "the leftover of a killed writer survived a status";
    EXPECT_TRUE(fs::exists(alive)) << "a write under way was taken from its writer";
    EXPECT_FALSE(fs::exists(records));
    fs::remove(alive);
  }
}

TEST_F(CliHostileInput, RepeatedConnectionsKeepABoundedNumberOfBackupsAndTheUsersOwn) {
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    write_bytes(file_of(tool), own_text(tool));
    // Only the first connection finds the user's own text; the later ones find a file already on
    // the gateway. After 14 of them the copy that matters is the oldest, well outside the ten most
    // recent.
    for (int i = 0; i < 14; ++i) ASSERT_EQ(connect(tool).status, 0) << i;
    const auto copies = testing::backups_of(file_of(tool));
    // Ten recent copies plus the latest one on the user's account: with one copy per connection,
    // numbers 5 to 14 and number 1 remain, which makes 11.
    EXPECT_LE(copies.size(), 11u);
    EXPECT_GE(copies.size(), 10u);
    int own = 0;
    for (const fs::path& copy : copies) own += read_bytes(copy) == own_text(tool);
    EXPECT_EQ(own, 1) << "the copy a return needs was pruned";
    // Records and the catalog have no copy with a special claim, so the plain limit of ten applies
    // to them.
    EXPECT_LE(testing::backups_of(sandbox_.records() / (tool + ".json")).size(), 10u);
    if (tool == "codex") EXPECT_LE(testing::backups_of(sandbox_.codex_home() / "zephra-models.json").size(), 10u);

    const Json listed = json_of({"backups", tool});
    EXPECT_EQ(listed["kept"],
              "Ficam as 10 cópias mais recentes de cada arquivo e, da configuração, também a mais recente na conta "
              "própria e a mais recente em outro provedor, que a volta usa; as mais antigas são apagadas a cada "
              "alteração. Cópias renomeadas à mão nunca são apagadas.");
    // Human output is wrapped, so only the opening words are looked for; the full sentence is
    // compared in the JSON above.
    EXPECT_NE(run({"backups", tool}).out.find("Ficam as 10 cópias mais recentes"), std::string::npos);

    EXPECT_EQ(json_of({"switch", tool, "account"})["ok"], true);
    EXPECT_EQ(read_bytes(file_of(tool)), own_text(tool));
  }
}

TEST_F(CliHostileInput, ControlCharactersFromTheGatewayNeverReachTheFilesOrTheScreen) {
  serve(R"({"data": [
      {"id": "gpt-6-astra[1m]\u202e", "display_name": "Evil default"},
      {"id": "gpt-c1\u009b2J"}, {"id": "gpt-del\u007f"}, {"id": "gpt-lri\u2066x"},
      {"id": "gpt-shown", "display_name": "Shown\u001b]0;pwned\u0007 \u202eName\u009b31m"},
      {"id": "gpt-plain", "name": "\u001b[2JPlain"}]})");
  const Json validated = [&] {
    Finished f = run({"validate", "codex", "--json"}, true);
    EXPECT_EQ(f.status, 0) << f.err;
    return parse_json(f.out);
  }();
  Json expected = Json::array();
  // From "Shown", ESC, "]0;pwned", BEL, a space, U+202E, "Name", U+009B and "31m", the four
  // control characters go and the printable rest stays.
  expected.push_back(Json{{"id", "gpt-shown"}, {"name", "Shown]0;pwned Name31m"}});
  // This model has no display_name, so its "name" is used and stripped in the same way.
  expected.push_back(Json{{"id", "gpt-plain"}, {"name", "[2JPlain"}});
  EXPECT_EQ(validated["models"], expected);
  // The entry that looks like the usual default was dropped for its hidden character, so the
  // default must come from the two that are left.
  EXPECT_EQ(validated["default_model"], "gpt-shown");

  Finished f = run({"connect", "codex", "--model", "gpt-shown"}, true);
  ASSERT_EQ(f.status, 0) << f.err;
  const std::string catalog = read_bytes(sandbox_.codex_home() / "zephra-models.json");
  EXPECT_NE(catalog.find("\"display_name\": \"Shown]0;pwned Name31m\""), std::string::npos) << catalog;
  // Looked for both as JSON escapes and as raw bytes: e2 80 ae is U+202E in UTF-8, c2 9b is
  // U+009B.
  for (const char* control : {"\\u001b", "\\u0007", "\x1b", "\xe2\x80\xae", "\xc2\x9b", "\\u009b"})
    EXPECT_EQ(catalog.find(control), std::string::npos) << control;
  EXPECT_EQ(json_of({"status", "codex"})["connection"]["needs_repair"], false);
}

TEST_F(CliHostileInput, AFileTheUserMadeReadOnlyIsNotReplaced) {
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    write_bytes(file_of(tool), own_text(tool));
    ::chmod(file_of(tool).c_str(), 0444);
    // Replacing a file by rename needs write access to its folder only, so the system would not
    // stop it here. The refusal depends on the program looking at the file's own mode.
    const Json failure = failure_of({"connect", tool, "--model", tool == "codex" ? CODEX_MODEL : CLAUDE_MODEL}, true);
    EXPECT_EQ(failure.value("error", ""), "O arquivo " + file_of(tool).string() +
                                              " está marcado como somente leitura e não foi alterado. Se quiser que "
                                              "o Zephra Ondara o altere, tire essa marcação e tente de novo.");
    EXPECT_EQ(read_bytes(file_of(tool)), own_text(tool));
    // The mode must survive the refusal as well: still 0444, not loosened in the attempt.
    EXPECT_EQ(fs::status(file_of(tool)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Writable again, it connects.
    ::chmod(file_of(tool).c_str(), 0644);
    EXPECT_EQ(connect(tool).status, 0);
  }
}

// Runs the program as a user whom file permissions bind: root reads every
// file whatever its mode, so as root the sandbox goes to "nobody" and the
// program runs as that user.
class CliUnreadableFiles : public CliHostileInput {
 protected:
  // Ownership is handed over before every run, because files the test wrote in between belong to
  // root again. Links are changed themselves, not what they point to. Without root nothing is
  // changed and the program runs as the current user, whom modes already bind.
  Finished as_user(const std::vector<std::string>& args, bool with_key = false) {
    std::vector<std::string> argv = argv_of(args);
    if (::geteuid() == 0) {
      for (const auto& entry : fs::recursive_directory_iterator(sandbox_.root()))
        (void)::lchown(entry.path().c_str(), kNobody, kNobody);
      (void)::lchown(sandbox_.root().c_str(), kNobody, kNobody);
      // The "--" ends setpriv's own options, so that --demo and the rest reach the program.
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    std::map<std::string, std::optional<std::string>> changes = {{"ZEPHRA_KEY", std::nullopt},
                                                                 {"DISPLAY", std::nullopt}};
    if (with_key) changes["ZEPHRA_KEY"] = KEY;
    return run_to_end(argv, environment_with(changes), "", std::chrono::seconds(60));
  }
  // Also written as text in the setpriv arguments above; the two must stay equal, or the program
  // would not own its sandbox.
  static constexpr uid_t kNobody = 65534;
};

TEST_F(CliUnreadableFiles, UnreadableFilesAreNamedAndNeverCalledASavingProblem) {
  const fs::path settings = file_of("claude-code");
  write_bytes(settings, own_text("claude-code"));
  ASSERT_EQ(as_user({"connect", "claude-code", "--model", CLAUDE_MODEL}, true).status, 0);

  // The tool's own file.
  ::chmod(settings.c_str(), 0);
  // Not through json_of(), which would run as the test's own user; as root that user could read
  // the file despite mode 0.
  Finished status = as_user({"status", "claude-code", "--json"});
  EXPECT_EQ(status.status, 1);
  const Json unreadable = parse_json(status.out);
  EXPECT_EQ(unreadable["error"], "Sem permissão para ler o arquivo " + settings.string() +
                                     ". Ele não foi alterado; confira o dono e as permissões dele e tente de novo.");
  EXPECT_EQ(unreadable["code"], "permission");
  // "salvar" means to save: a reading problem must not be told as a failed write.
  EXPECT_EQ(status.out.find("salvar"), std::string::npos) << status.out;
  ::chmod(settings.c_str(), 0600);

  // The record: it counts as missing on the way back, and is kept aside.
  const fs::path record = sandbox_.records() / "claude-code.json";
  ::chmod(record.c_str(), 0);
  // Status works without the record, and the return below still restores the user's text.
  EXPECT_EQ(as_user({"status", "claude-code"}).status, 0);
  Finished back = as_user({"switch", "claude-code", "account"});
  EXPECT_EQ(back.status, 0) << back.out << back.err;
  EXPECT_EQ(read_bytes(settings), own_text("claude-code"));
  // The copy is recognised by its mode, still 0. The program's user cannot read such a file and so
  // cannot copy its content; it has to be moved as it is.
  bool kept_aside = false;
  for (const fs::path& copy : testing::backups_of(record))
    kept_aside = kept_aside || (fs::status(copy).permissions() & fs::perms::all) == fs::perms::none;
  EXPECT_TRUE(kept_aside) << "the unreadable record was not kept";

  // The local key that seals the records.
  const fs::path key = sandbox_.root() / "local" / "Zephra" / "keys" / "user.key";
  ::chmod(key.c_str(), 0);
  // Here the program must stop: the settings are on the account again and stay so, and status
  // still works afterwards.
  Finished refused = as_user({"connect", "claude-code", "--model", CLAUDE_MODEL, "--json"}, true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(parse_json(refused.out)["error"],
            "A chave local que protege as conexões salvas deste usuário (" + key.string() +
                ") não pôde ser lida: sem permissão de leitura. Ela não foi alterada; confira o dono e as "
                "permissões desse arquivo e tente de novo. Os arquivos de configuração foram preservados.");
  EXPECT_EQ(read_bytes(settings), own_text("claude-code"));
  EXPECT_EQ(as_user({"status", "claude-code"}).status, 0);
}

TEST_F(CliHostileInput, AUserKeyLinkedToNothingIsMovedAsideNotCalledADiskProblem) {
  write_bytes(file_of("codex"), own_text("codex"));
  const fs::path key = sandbox_.root() / "local" / "Zephra" / "keys" / "user.key";
  fs::create_directories(key.parent_path());
  // A link to a missing target looks absent to a check that follows links, yet its name is taken.
  fs::create_symlink(sandbox_.root() / "nowhere", key);
  Finished f = connect("codex");
  EXPECT_EQ(f.status, 0) << f.err;
  // symlink_status does not follow links, so a link still in place would not pass for the new key
  // file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key)));
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(key.parent_path()))
    aside += entry.path().filename().string().starts_with("user.key.damaged-") && fs::is_symlink(entry.symlink_status());
  // Exactly one, and still a link: the link itself was renamed out of the way, neither deleted nor
  // replaced by a copy.
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(json_of({"switch", "codex", "account"})["ok"], true);
  EXPECT_EQ(read_bytes(file_of("codex")), own_text("codex"));
}

}  // namespace
}  // namespace zephra::e2e
