// The built zephra-ondara, run as a user or a script would, in demo mode in a
// sandbox: every command, every exit status, and the key never printed.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/e2e/app_under_test.h"
#include "app/e2e/child_process.h"
#include "core/json.h"
#include "core/text.h"
#include "sim/gateway_simulator.h"
#include "sim/test_support.h"
#include "testing/test_env.h"

namespace zephra::e2e {
namespace {
namespace fs = std::filesystem;

// run() looks for the tail "CliSecret9" in all output. Other keys in these tests carry the same
// ending, so they are covered by the same search.
constexpr const char* KEY = "zp_test_e2e_CliSecret9";

// Each test gets its own Sandbox, and the runs inside one test share it. Many tests are therefore
// sequences whose order matters, with each command starting from the files the previous one left.
class CliE2E : public ::testing::Test {
 protected:
  // Runs the program with `args` after "--demo --sandbox DIR"; the key, when
  // given, comes through ZEPHRA_KEY or standard input.
  Finished run(std::vector<std::string> args, const std::string& key = "", bool key_on_stdin = false,
               bool demo = true) {
    std::vector<std::string> argv = {app_executable().string()};
    if (demo) argv.insert(argv.end(), {"--demo", "--sandbox", sandbox_.root().string()});
    argv.insert(argv.end(), args.begin(), args.end());
    // Both variables are removed first, so a key or a display from the developer's session cannot
    // change the outcome. A run that passes no key really has none in its environment.
    std::map<std::string, std::optional<std::string>> changes = {{"ZEPHRA_KEY", std::nullopt}, {"DISPLAY", std::nullopt}};
    if (!key.empty() && !key_on_stdin) changes["ZEPHRA_KEY"] = key;
    // On standard input the key is sent as a line of its own, with a newline. Without key_on_stdin
    // the input is empty.
    Finished f = run_to_end(argv, environment_with(changes), key_on_stdin ? key + "\n" : "");
    for (const std::string* stream : {&f.out, &f.err}) {
      EXPECT_EQ(stream->find("CliSecret9"), std::string::npos) << *stream;
      // Keys without the common tail, such as zp_test_e2e_quota, are caught by this search for the
      // exact key. It is skipped for an empty key, because find("") matches at position 0 and
      // would fail each such run.
      if (!key.empty()) EXPECT_EQ(stream->find(key), std::string::npos) << *stream;
    }
    return f;
  }
  Sandbox sandbox_;
};

TEST_F(CliE2E, VersionHelpAndUsageErrors) {
  Finished version = run({"--version"}, "", false, false);
  EXPECT_EQ(version.status, 0);
  // Compares the whole output, so a change of the program's version has to be made here too.
  EXPECT_EQ(version.out, "2.4.5\n");
  Finished help = run({"--help"}, "", false, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("ZEPHRA_KEY"), std::string::npos);

  // Covers a missing tool, a tool in the wrong case, a missing model, an unknown mode, a key given
  // as an argument or as an option, and options with no command. The two that put KEY in the
  // arguments also rely on run() to show that the refusal does not echo it.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"validate"}, {"validate", "Codex"}, {"connect", "codex"}, {"switch", "codex", "sideways"},
           {"validate", "codex", KEY}, {"--key", KEY, "status"}, {"--json"}}) {
    Finished f = run(args);
    EXPECT_EQ(f.status, 2) << args[0];
    EXPECT_TRUE(f.out.empty());
  }
  // A gateway that is not on this machine is refused as a usage error, status 2, and the text says
  // that a local address is needed.
  Finished remote = run({"--gateway", "https://gateway.example.com", "--ca", "/dev/null", "status"});
  EXPECT_EQ(remote.status, 2);
  EXPECT_NE(remote.err.find("endereço local"), std::string::npos) << remote.err;
}

TEST_F(CliE2E, StatusOfAFreshSandbox) {
  Finished all = run({"status"});
  EXPECT_EQ(all.status, 0) << all.err;
  // The window's order; Claude Desktop cannot be connected off Windows.
  EXPECT_EQ(all.out,
            "Claude Desktop   conta própria · indisponível neste sistema\n"
            "Claude Code CLI  conta própria\n"
            "Codex            conta própria\n");
  // The demo notice and the sandbox path go to standard error. That is what lets standard output
  // be compared exactly above, and lets a script read it without filtering.
  EXPECT_NE(all.err.find("Modo demonstração"), std::string::npos);
  EXPECT_NE(all.err.find(native_path_text(sandbox_.root())), std::string::npos);

  Finished one = run({"status", "codex", "--json"});
  EXPECT_EQ(one.status, 0);
  // This is a comparison of text, not of parsed JSON: the order of the members, the two-space
  // indentation and the final newline are all part of what is checked.
  EXPECT_EQ(one.out, R"({
  "ok": true,
  "connection": {
    "tool": "codex",
    "mode": "account",
    "model": "",
    "has_saved_connection": false,
    "needs_repair": false,
    "available": true,
    "provider": "openai",
    "previous_provider": null,
    "replace_warning": null
  }
}
)");
}

TEST_F(CliE2E, ValidateThroughTheEnvironmentAndStandardInput) {
  Finished env = run({"validate", "codex"}, KEY);
  EXPECT_EQ(env.status, 0) << env.err;
  EXPECT_NE(env.out.find("gpt-6-astra[1m]"), std::string::npos);
  EXPECT_NE(env.out.find("(recomendado)"), std::string::npos);

  // The same key now comes through standard input, with ZEPHRA_KEY absent from the environment, so
  // success here shows that the second way in works alone.
  Finished in = run({"validate", "claude-code", "--json"}, KEY, true);
  EXPECT_EQ(in.status, 0) << in.err;
  Json result = parse_json(in.out);
  EXPECT_EQ(result["default_model"], "claude-sonnet-5[1m]");
  EXPECT_EQ(result["config_path"], native_path_text(sandbox_.claude_home() / "settings.json"));
  // For Claude Code the list must hold Claude models alone, so every id has to contain "claude".
  for (const Json& model : result["models"]) EXPECT_NE(model["id"].get<std::string>().find("claude"), std::string::npos);

  // The text of the key selects the demo's answer: "expired" in it brings the expiry refusal, and
  // "noclaude" below brings a list without Claude models.
  Finished expired = run({"validate", "codex"}, "zp_test_e2e_expired_CliSecret9");
  EXPECT_EQ(expired.status, 1);
  EXPECT_TRUE(expired.out.empty());
  // The newline at the end of the expected text checks that the sentence closes its line and
  // nothing is appended to it.
  EXPECT_NE(expired.err.find("O período desta chave terminou. Confira a validade do seu acesso.\n"), std::string::npos);

  Finished no_claude = run({"validate", "claude-code", "--json"}, "zp_test_noclaude_CliSecret9");
  EXPECT_EQ(no_claude.status, 1);
  EXPECT_EQ(parse_json(no_claude.out)["error"],
            "Nenhum modelo Claude está disponível neste acesso. Confira seu plano ou selecione outra ferramenta.");

  // No key in the environment and an empty standard input. The command itself is well formed, so
  // this is a failure with status 1 and not a usage error with status 2.
  Finished empty = run({"validate", "codex"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("Cole a chave Zephra Ondara completa"), std::string::npos);
}

TEST_F(CliE2E, ConnectSwitchAndBack) {
  // Model ids are compared with case: gpt-6-ASTRA[1m] is refused although gpt-6-astra[1m] is
  // offered. The check comes before any write, so config.toml must not exist afterwards.
  Finished wrong_model = run({"connect", "codex", "--model", "gpt-6-ASTRA[1m]"}, KEY);
  EXPECT_EQ(wrong_model.status, 1);
  EXPECT_NE(wrong_model.err.find("O modelo selecionado não está disponível neste acesso."), std::string::npos);
  EXPECT_FALSE(fs::exists(sandbox_.codex_home() / "config.toml"));

  Finished connected = run({"connect", "codex", "--model", "gpt-6-astra[1m]"}, KEY, true);
  EXPECT_EQ(connected.status, 0) << connected.err;
  EXPECT_NE(connected.out.find("Codex conectado ao gateway com GPT 6 Astra (gpt-6-astra[1m])."), std::string::npos)
      << connected.out;
  EXPECT_NE(read_text_file(sandbox_.codex_home() / "config.toml").find("model_provider = \"zephra\""),
            std::string::npos);
  // status reads the state back from disk in a new process, so it confirms what connect left there
  // and not merely what connect said.
  EXPECT_NE(run({"status", "codex"}).out.find("gateway Zephra"), std::string::npos);

  Finished account = run({"switch", "codex", "account", "--json"});
  EXPECT_EQ(account.status, 0);
  Json details = parse_json(account.out)["details"];
  EXPECT_EQ(details["changed"], true);
  EXPECT_TRUE(details["backup_path"].is_string());
  // Repeating the switch is harmless: the tool is already on its account, so the command succeeds
  // in saying so and changes nothing.
  EXPECT_NE(run({"switch", "codex", "account"}).out.find("Nada foi alterado."), std::string::npos);

  // No key is passed here. The switch can succeed only because the connect above saved the
  // connection, which is also why this step must come after it.
  Finished api = run({"switch", "codex", "api"});
  EXPECT_EQ(api.status, 0) << api.err;
  EXPECT_NE(api.out.find("Codex voltou ao gateway com GPT 6 Astra"), std::string::npos);

  // No saved connection: asked for the key, which is not a switch.
  Finished needs_key = run({"switch", "claude-code", "api", "--json"});
  // The answer has "ok": true and yet the status is 1. A script that looks at the status alone
  // must not take a request for the key as a completed switch.
  EXPECT_EQ(needs_key.status, 1);
  // Both sides are parsed, so spacing and the order of members do not count here, but an extra or
  // missing member does.
  EXPECT_EQ(parse_json(needs_key.out),
            parse_json(R"({"ok": true, "details": {"needs_key": true, "tool": "claude-code", "mode": "api"}})"));
  Finished human = run({"switch", "claude-code", "api"});
  EXPECT_EQ(human.status, 1);
  EXPECT_NE(human.err.find("Não há conexão salva para o Claude Code CLI"), std::string::npos);

  // Claude Desktop cannot be connected on this system, yet switching it to the account succeeds,
  // because it is already there and nothing needs to be done.
  Finished desktop = run({"switch", "claude-desktop", "account"});
  EXPECT_EQ(desktop.status, 0) << desktop.err;
  EXPECT_NE(desktop.out.find("Nada foi alterado."), std::string::npos);

  EXPECT_FALSE(sandbox_.any_file_contains(KEY, "codex.json"));  // the protected record
}

// Connect over another provider (warned first), test the tool as configured,
// list its backups, restore one, and return to the provider it had.
TEST_F(CliE2E, TestBackupsRestoreAndThePreviousProvider) {
  const fs::path config = sandbox_.codex_home() / "config.toml";
  const std::string own =
      "# mine\nmodel = \"qwen/qwen3-coder\"\nmodel_provider = \"openrouter\"\n\n[model_providers.openrouter]\n"
      "base_url = \"https://openrouter.ai/api/v1\"\n";
  // The configuration with another provider has to be in place before the connect: it is what the
  // warning names, what the backup holds and what "previous" returns to.
  testing::write_bytes(config, own);

  // Run before the connect on purpose. The test command refuses a tool that is not on the gateway,
  // and the code tells a script why.
  Finished untested = run({"test", "codex", "--json"});
  EXPECT_EQ(untested.status, 1);
  EXPECT_EQ(parse_json(untested.out)["code"], "not_connected");

  Finished connected = run({"connect", "codex", "--model", "gpt-6-astra[1m]"}, KEY);
  EXPECT_EQ(connected.status, 0) << connected.err;
  // The warning about the replaced provider goes to standard error and does not stop the connect,
  // which still ends with status 0.
  EXPECT_NE(connected.err.find("Aviso: O Codex usa openrouter; ele será substituído. Você poderá voltar a ele."),
            std::string::npos)
      << connected.err;

  Finished tested = run({"test", "codex", "--json"});
  EXPECT_EQ(tested.status, 0) << tested.out;
  const Json test = parse_json(tested.out)["test"];
  EXPECT_EQ(test["wire_api"], "responses");
  EXPECT_EQ(test["model"], "gpt-6-astra[1m]");
  // The first event arrives during the answer, so its time can equal the total but not exceed it.
  // No fixed figure is checked, since the times vary with the machine.
  EXPECT_GE(test["duration_ms"].get<long long>(), test["first_event_ms"].get<long long>());
  EXPECT_NE(run({"test", "codex"}).out.find("Codex respondeu pelo gateway"), std::string::npos);

  Finished listed = run({"backups", "codex", "--json"});
  EXPECT_EQ(listed.status, 0);
  const Json backups = parse_json(listed.out)["backups"];
  // A fatal check, because the lines below index the first entry. One connect has been made, so
  // one backup is expected, and it records the provider that was in use before.
  ASSERT_EQ(backups.size(), 1u) << listed.out;
  EXPECT_EQ(backups[0]["mode"], "other");
  EXPECT_EQ(backups[0]["provider"], "openrouter");
  const std::string id = backups[0]["id"].get<std::string>();

  // The name has the form of a real backup but matches none, so this reaches the lookup and fails
  // there with not_found.
  Finished missing = run({"restore", "codex", "config.toml.bak-zephra-1", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(parse_json(missing.out)["code"], "not_found");

  Finished restored = run({"restore", "codex", id});
  EXPECT_EQ(restored.status, 0) << restored.err;
  // The restored file must equal the original text exactly, including its comment and spacing. An
  // equivalent configuration written anew would not pass.
  EXPECT_EQ(read_text_file(config), own);
  EXPECT_NE(restored.out.find("Codex agora: outro provedor (openrouter)."), std::string::npos) << restored.out;

  // Back on the gateway with the saved key, then to the provider it had.
  EXPECT_EQ(run({"switch", "codex", "gateway"}).status, 0);
  // "gateway" in the previous line and "api" here name the same mode, so the second command finds
  // the tool already there and changes nothing.
  EXPECT_NE(run({"switch", "codex", "api"}).out.find("já está no gateway Zephra. Nada foi alterado."),
            std::string::npos);
  // The mode is accepted in Portuguese as "anterior" and, further down, in English as "previous".
  Finished previous = run({"switch", "codex", "anterior", "--json"});
  EXPECT_EQ(previous.status, 0) << previous.out;
  EXPECT_EQ(parse_json(previous.out)["details"]["provider"], "openrouter");
  EXPECT_EQ(read_text_file(config), own);

  // Claude Code was not connected in this sandbox, so there is no earlier provider to return to,
  // and the refusal has a code of its own.
  Finished none = run({"switch", "claude-code", "previous", "--json"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(parse_json(none.out)["code"], "no_previous");
}

TEST_F(CliE2E, ClaudeDesktopIsRefusedBeforeTheKeyIsAskedFor) {
  // No key anywhere: a refusal that came after reading it would be the key text.
  Finished f = run({"connect", "claude-desktop", "--model", "claude-sonnet-5[1m]", "--json"});
  EXPECT_EQ(f.status, 1);
  const Json refusal = parse_json(f.out);
  // The code "unavailable" proves the order of the checks: with the key read first, this run would
  // have ended with the message that asks for a complete key.
  EXPECT_EQ(refusal["code"], "unavailable");
  EXPECT_EQ(refusal["error"], "A conexão automática do Claude Desktop nesta versão requer Windows.");
}

TEST_F(CliE2E, HostileTextIsEscapedOnTheTerminalAndExactInJson) {
  // ESC ] 0 ; starts the terminal sequence that sets the window title and BEL ends it. The last
  // three bytes are U+202E in UTF-8, which reverses the direction of the text that follows it.
  const std::string evil = "m\x1b]0;x\x07\xe2\x80\xae";
  testing::write_bytes(sandbox_.codex_home() / "config.toml", "model = \"m\\u001b]0;x\\u0007\\u202e\"\n");
  Finished human = run({"status", "codex"});
  EXPECT_EQ(human.out.find('\x1b'), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("m\\x1b]0;x\\x07\\u202e"), std::string::npos) << human.out;
  EXPECT_EQ(parse_json(run({"status", "codex", "--json"}).out)["connection"]["model"], evil);
}

TEST_F(CliE2E, AttachesToARunningSimulator) {
  fs::path ca = sandbox_.root() / "sim-ca.pem", log = sandbox_.root() / "sim.log";
  ChildProcess sim({simulator_executable().string(), "--ca-out", ca.string()}, environment_with({}), log);
  std::string primary, legacy;
  // Waits up to 10 seconds (200 turns of 50 ms) until both addresses have been logged and the
  // certificate file exists. All three are needed by the command below, and the simulator starts
  // in its own time.
  for (int i = 0; i < 200 && (primary.empty() || legacy.empty() || !fs::exists(ca)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The log is opened again and read from the start on each turn, so lines written since the
    // last look are found without keeping a position.
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      // rfind with position 0 is a test for a prefix. "primary: " has 9 characters and "legacy: "
      // has 8, which is where substr starts to leave the bare address.
      if (line.rfind("primary: ", 0) == 0) primary = line.substr(9);
      if (line.rfind("legacy: ", 0) == 0) legacy = line.substr(8);
    }
  }
  // Fatal, because without an address the command would fail for a reason that has nothing to do
  // with attaching.
  ASSERT_FALSE(primary.empty());
  Finished f = run({"--gateway", primary, "--legacy-gateway", legacy, "--ca", ca.string(), "validate", "codex", "--json"},
                   KEY);
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(parse_json(f.out)["ok"], true);
  EXPECT_NE(f.err.find(primary), std::string::npos);
}

TEST_F(CliE2E, TheDemoLeavesTheRealUserFoldersAlone) {
  // The "real" user of this run is a fresh folder; the demo must not write in it.
  const fs::path real = sandbox_.root() / "real-user";
  fs::create_directories(real);
  // Built by hand because run() would use the fixture's own sandbox root and environment. Here the
  // demo gets the subfolder "demo", beside "real-user", so the two can be inspected separately.
  std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox", (sandbox_.root() / "demo").string(),
                                   "connect", "codex", "--model", "gpt-6-astra[1m]"};
  // Home, data and tool folders all point into the fresh folder. If the demo followed one of these
  // variables instead of its sandbox, the files would appear there.
  Finished f = run_to_end(argv, environment_with({{"HOME", real.string()},
                                                  {"USERPROFILE", real.string()},
                                                  {"XDG_DATA_HOME", (real / "data").string()},
                                                  {"LOCALAPPDATA", (real / "local").string()},
                                                  {"CODEX_HOME", (real / ".codex").string()},
                                                  {"CLAUDE_CONFIG_DIR", (real / ".claude").string()},
                                                  {"ZEPHRA_KEY", KEY},
                                                  {"DISPLAY", std::nullopt}}));
  EXPECT_EQ(f.status, 0) << f.err;
  // Stricter than looking for known files: even an empty folder created there would fail. The next
  // check shows that the connect did write, but inside the demo's own home.
  EXPECT_TRUE(fs::is_empty(real));
  EXPECT_TRUE(fs::exists(sandbox_.root() / "demo" / "home" / ".codex" / "config.toml"));
}

TEST_F(CliE2E, LocalAppDataFollowsTheXdgDataFolderWhenAbsent) {
  // Outside the demo: a user folder of our own, with a Claude Desktop index
  // that cannot be read, placed where LOCALAPPDATA must now point.
  const fs::path home = sandbox_.root() / "user", xdg = sandbox_.root() / "xdg";
  // The unreadable index is planted in both candidate places. Its error message then serves as the
  // sign that the program looked in the folder under test.
  for (const fs::path& data : {xdg, home / ".local" / "share"})
    testing::write_bytes(data / "Claude-3p" / "configLibrary" / "_meta.json", "{not json");
  // Takes the value for XDG_DATA_HOME; nullopt removes the variable. LOCALAPPDATA is removed in
  // both cases, so the program has to work out the folder itself.
  auto status = [&](std::optional<std::string> xdg_value) {
    return run_to_end({app_executable().string(), "status", "claude-desktop", "--json"},
                      environment_with({{"HOME", home.string()},
                                        {"LOCALAPPDATA", std::nullopt},
                                        {"XDG_DATA_HOME", xdg_value},
                                        {"CODEX_HOME", (home / ".codex").string()},
                                        {"CLAUDE_CONFIG_DIR", (home / ".claude").string()},
                                        {"DISPLAY", std::nullopt}}));
  };
  // First XDG_DATA_HOME is set and names the folder. Then it is absent, and the default under
  // HOME, .local/share, has to be used.
  for (const auto& xdg_value : {std::optional<std::string>(xdg.string()), std::optional<std::string>()}) {
    Finished f = status(xdg_value);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(parse_json(f.out)["error"],
              "A configuração existente contém JSON inválido. Corrija esse arquivo antes de conectar; ele foi "
              "preservado.")
        << f.out;
  }
  // Without a readable index anywhere, the tool simply reads as on its account.
  fs::remove(xdg / "Claude-3p" / "configLibrary" / "_meta.json");
  // The broken index under .local/share is still there. Status 0 therefore also shows that a set
  // XDG_DATA_HOME replaces the default folder and the two are not searched in turn.
  Finished fine = status(xdg.string());
  EXPECT_EQ(fine.status, 0) << fine.out;
}

// ---- every kind of failure, as a user and a script meet it ----------------------

// One failure of the real program: the command, what makes it fail, and what
// it must say. `title`, `next_step` and the text come from the program's own
// table; `code` is the --json "code".
struct KindCase {
  std::string name;
  std::vector<std::string> args;  // after the demo options
  // Passed in ZEPHRA_KEY; an empty string means that the command runs without a key.
  std::string key;
  std::string code;
  // 1 when the command was understood but failed, 2 when the command line itself was refused.
  int status;
  std::string title;
  std::string text;       // exact, or the start of the text when `text_prefix`
  std::string next_step;  // "" when the kind has none
  bool text_prefix = false;
};

// Ends just before the support code, so each case appends its own word, such as "REDE." or
// "RESPOSTA.", and the shared sentence is kept in one place.
const std::string kConnect = "Não foi possível conectar à Zephra. Confira sua rede e tente novamente. Código: ";
const std::string kAnswered = "O gateway respondeu, mas a resposta veio malformada: a sua rede está funcionando.";

// Splits at newlines and keeps blank lines, while a final newline adds no empty last entry:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Counts characters, not bytes, by skipping the UTF-8 continuation bytes (10xxxxxx). "não" is 4
// bytes but counts as 3 columns. It takes each character as one column wide, which holds for the
// Portuguese text here.
std::size_t columns_of(const std::string& line) {
  std::size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

// The human output has the title, the text, the cause and the next step on
// lines of their own (cut at 80 columns: compared with the lines joined).
std::string joined_lines(std::string text) {
  // A newline becomes a space unless another newline or the end of the text follows, so
  // "a\nb\n\nc\n" becomes "a b\n c\n". The step past each position found is needed because a
  // newline that is kept would otherwise be found again without end.
  for (std::size_t i = 0; (i = text.find('\n', i)) != std::string::npos;) {
    if (i + 1 < text.size() && text[i + 1] != '\n') text[i] = ' ';
    ++i;
  }
  return text;
}

// Checks one failure in both forms, from two runs of the same command. The JSON answer is compared
// with the table first, and its text and cause are then looked for in the human output, so the two
// forms cannot drift apart.
void expect_kind(const KindCase& c, const Finished& json, const Finished& human) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(json.status, c.status) << json.out << json.err;
  const Json answer = parse_json(json.out);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["code"], c.code) << json.out;
  EXPECT_EQ(answer["title"], c.title);
  // The full text from the answer is used for the human check below. A case that gives just the
  // start of the text is therefore still held to show all of it on the terminal.
  const std::string text = answer["error"].get<std::string>();
  if (c.text_prefix)
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  else
    EXPECT_EQ(text, c.text);
  // The member is present in every answer: a kind without advice has null there, not an empty
  // string.
  EXPECT_EQ(answer["next_step"], c.next_step.empty() ? Json(nullptr) : Json(c.next_step));
  EXPECT_EQ(human.status, c.status);
  EXPECT_TRUE(human.out.empty()) << human.out;
  const std::string shown = joined_lines(human.err);
  EXPECT_NE(shown.find("Erro: " + c.title + ". " + text), std::string::npos) << human.err;
  if (!c.next_step.empty()) EXPECT_NE(shown.find("Próximo passo: " + c.next_step), std::string::npos) << human.err;
  // The cause is optional. It is compared only when the program gave one, and then it must be
  // shown to the person as well.
  if (answer["cause"].is_string())
    EXPECT_NE(shown.find(answer["cause"].get<std::string>()), std::string::npos) << human.err;
  // Paths are never cut; nothing else passes 80 columns.
  for (const std::string& line : lines_of(human.err))
    if (line.find('/') == std::string::npos) EXPECT_LE(columns_of(line), 80u) << line;
}

TEST_F(CliE2E, EveryKindOfFailureSaysWhoFailedAndTheNextStep) {
  // The cases run in this order in one sandbox. "testing a tool not on the gateway" needs Codex to
  // be unconnected at that point, so a case whose connect succeeds must not be put before it. For
  // most of the gateway's refusals, the end of the key selects the answer.
  const KindCase cases[] = {
      {"a key refused here for its form", {"validate", "codex"}, "zp_e2e_nope", "key_format", 1,
       "A chave está incompleta", "Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.",
       "Copie de novo a chave inteira no site Zephra e cole no campo."},
      {"a refused key", {"validate", "codex"}, "zp_test_e2e_invalid", "invalid_key", 1, "O gateway recusou a chave",
       "A chave foi recusada ou está desativada. Confira se foi copiada por completo.",
       "Copie de novo a chave inteira no site Zephra; se ela foi desativada, gere outra."},
      {"an expired key", {"validate", "codex"}, "zp_test_e2e_expired", "key_expired", 1, "A chave expirou",
       "O período desta chave terminou. Confira a validade do seu acesso.",
       "Renove o acesso no site Zephra e use a chave nova."},
      {"a key over its quota", {"validate", "codex"}, "zp_test_e2e_quota", "quota_exceeded", 1,
       "Limite de uso da chave atingido", "O limite de uso desta chave foi atingido. Fale com o suporte.",
       "Fale com o suporte Zephra para ampliar o limite."},
      {"a network the key does not allow", {"validate", "codex"}, "zp_test_e2e_iprestricted", "ip_restricted", 1,
       "Esta rede não está autorizada",
       "Esta rede não está autorizada para a chave. Use Redefinir meu IP no site ou fale com o suporte.",
       "Use Redefinir meu IP no site Zephra e tente de novo."},
      {"too many attempts", {"validate", "codex"}, "zp_test_e2e_ratelimit", "rate_limited", 1,
       "Muitas tentativas seguidas", "Muitas tentativas. Aguarde alguns instantes e tente novamente.",
       "Aguarde um minuto e tente de novo."},
      {"a key without models", {"validate", "codex"}, "zp_test_e2e_nomodels", "no_models", 1,
       "A chave não libera nenhum modelo",
       "Seu acesso não retornou modelos disponíveis. Confira seu plano pelo site Zephra.",
       "Confira o seu plano no site Zephra."},
      {"a key without Claude models", {"validate", "claude-code"}, "zp_test_e2e_noclaude", "no_claude_models", 1,
       "Nenhum modelo Claude nesta chave",
       "Nenhum modelo Claude está disponível neste acesso. Confira seu plano ou selecione outra ferramenta.",
       "Confira o seu plano, ou conecte o Codex, que usa os outros modelos."},
      {"a refusal code the program does not know", {"validate", "codex"}, "zp_test_e2e_unknowncode",
       "gateway_error", 1, "O gateway respondeu com erro", kConnect + "SERVIDOR.",
       "Tente de novo em alguns minutos; se continuar, fale com o suporte e informe o código."},
      {"Claude Desktop off Windows", {"validate", "claude-desktop"}, KEY, "unavailable", 1,
       "Indisponível neste sistema", "A conexão automática do Claude Desktop nesta versão requer Windows.",
       "O Claude Desktop só pode ser conectado no Windows, onde o aplicativo existe. Aqui, conecte o Claude Code "
       "CLI ou o Codex."},
      {"testing Claude Desktop off Windows", {"test", "claude-desktop"}, "", "unavailable", 1,
       "Indisponível neste sistema", "A conexão automática do Claude Desktop nesta versão requer Windows.",
       "O Claude Desktop só pode ser conectado no Windows, onde o aplicativo existe. Aqui, conecte o Claude Code "
       "CLI ou o Codex."},
      {"testing a tool not on the gateway", {"test", "codex"}, "", "not_connected", 1,
       "A ferramenta não está no gateway", "O Codex não está conectado ao gateway Zephra Ondara", 
       "Conecte a ferramenta ao gateway primeiro.", true},
      {"a backup that is not there", {"restore", "codex", "zzzz"}, "", "not_found", 1,
       "Cópia de segurança não encontrada", "A cópia de segurança \"zzzz\" não está entre as do Codex.",
       "Veja as cópias que existem na lista de cópias de segurança (no terminal: zephra-ondara backups "
       "FERRAMENTA).",
       true},
      {"a model the key does not offer", {"connect", "codex", "--model", "gpt-6-ASTRA[1m]"}, KEY,
       "model_unavailable", 1, "Modelo indisponível para esta chave",
       "O modelo selecionado não está disponível neste acesso. Valide a chave novamente.",
       "Valide a chave de novo e escolha um dos modelos listados."},
      {"a tool that is not one", {"validate", "Codex"}, "", "usage", 2, "Comando incompleto ou incorreto",
       "ferramenta desconhecida: \"Codex\". Use claude-desktop, claude-code ou codex.",
       "Veja os comandos e as opções em: zephra-ondara --help."},
  };
  // Each case runs twice, with and without --json, because the two outputs are separate promises:
  // one to scripts and one to people.
  for (const KindCase& c : cases) {
    std::vector<std::string> json_args = c.args;
    json_args.push_back("--json");
    const Finished json = run(json_args, c.key);
    const Finished human = run(c.args, c.key);
    // Usage errors come from the parser and do not have the human layout that expect_kind looks
    // for, so their fields are checked here and the shared check is skipped.
    if (c.code == "usage") {
      // The parser's refusal: JSON on standard output, the text on standard error.
      SCOPED_TRACE(c.name);
      EXPECT_EQ(json.status, 2);
      EXPECT_EQ(parse_json(json.out)["code"], "usage");
      EXPECT_EQ(parse_json(json.out)["title"], c.title);
      EXPECT_EQ(parse_json(json.out)["error"], c.text);
      EXPECT_NE(human.err.find(c.text), std::string::npos) << human.err;
      continue;
    }
    expect_kind(c, json, human);
  }
}

// A gateway that answers, but badly (malformed, nested too deeply, not UTF-8),
// or whose certificate is not trusted, or that nothing answers: the kind says
// which, and the text keeps its code.
class CliE2EGateway : public CliE2E {
 protected:
  // The simulator has to be started before against() asks for its addresses and certificate file.
  void SetUp() override { sim_.start(); }
  // Sends the command to this test's own simulator over both roots. Without `ca` the simulator's
  // own certificate authority is used, so the connection is trusted; passing another file is how a
  // test makes that trust fail.
  Finished against(const std::vector<std::string>& args, const std::string& ca = "") {
    std::vector<std::string> all = {"--gateway", sim_.primary_root(), "--legacy-gateway", sim_.legacy_root(), "--ca",
                                    ca.empty() ? sim_.ca_file().string() : ca};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, KEY);
  }
  sim::GatewaySimulator sim_;
};

TEST_F(CliE2EGateway, TheGatewayAnsweredBadlyOrCouldNotBeTrusted) {
  // 300 opening and 300 closing brackets are balanced, so the body is well-formed JSON and its
  // depth is what must be refused.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const struct {
    std::string name, body;
  } bad_answers[] = {
      {"malformed JSON", R"({"data": [)"},
      {"nested too deeply", R"({"data": )" + deep + "}"},
      {"not UTF-8", "{\"data\": [{\"id\": \"m\xff\"}]}"},
  };
  for (const auto& bad : bad_answers) {
    SCOPED_TRACE(bad.name);
    sim_.clear_faults();
    // The fault is set on both roots. With one left healthy, a good answer from it could hide the
    // bad one. The status stays 200, so the body is the only thing wrong.
    for (auto root : {sim::Root::primary, sim::Root::legacy})
      sim_.set_fault(root, sim::MODELS_PATH, sim::Fault{.status = 200, .body = bad.body});
    // args and key play no part in expect_kind, so the arguments are left empty and the commands
    // are given to against() below.
    const KindCase c{bad.name, {}, KEY, "gateway_answer", 1, "O gateway deu uma resposta inválida",
                     kConnect + "RESPOSTA.",
                     "Tente de novo em alguns minutos; se continuar, fale com o suporte e informe o código."};
    const Finished json = against({"validate", "codex", "--json"});
    const Finished human = against({"validate", "codex"});
    expect_kind(c, json, human);
    // The cause must tell the user that the network is working, which separates a bad answer from
    // a gateway that could not be reached.
    EXPECT_EQ(parse_json(json.out)["cause"], kAnswered);
  }
  // The faults are cleared so that the certificate is the one thing wrong in the runs that follow.
  sim_.clear_faults();

  // A certificate from an authority nobody here trusts.
  const auto unrelated = sim::write_unrelated_ca(sandbox_.root());
  const KindCase certificate{"certificate", {}, KEY, "certificate", 1, "Conexão segura não confirmada",
                             kConnect + "CERTIFICADO.",
                             "Confira a data e a hora do computador e se um antivírus ou proxy examina as conexões "
                             "seguras; depois tente de novo."};
  // The simulator is healthy and reachable here, but the authority given did not sign its
  // certificate. The kind must say so instead of reporting a network failure or a bad answer.
  expect_kind(certificate, against({"validate", "codex", "--json"}, unrelated.string()),
              against({"validate", "codex"}, unrelated.string()));
}

TEST_F(CliE2E, NothingAnswersAndALibraryThatCannotBeLoaded) {
  // Ports nothing listens on: the network kind.
  const int closed = free_loopback_port();
  const std::string nowhere = "https://127.0.0.1:" + std::to_string(closed);
  const KindCase network{"no gateway", {}, KEY, "network", 1, "Sem conexão com o gateway", kConnect + "REDE.",
                         "Confira a internet, o proxy e o firewall deste computador e tente de novo."};
  const auto args = [&](bool json) {
    // The two roots use the same closed port on different loopback addresses. The certificate file
    // is the system's own bundle, so loading it succeeds and the failure is the refused
    // connection.
    std::vector<std::string> a = {"--gateway", nowhere, "--legacy-gateway", "https://127.0.0.2:" + std::to_string(closed),
                                  "--ca", "/etc/ssl/certs/ca-certificates.crt", "validate", "codex"};
    if (json) a.push_back("--json");
    return a;
  };
  expect_kind(network, run(args(true), KEY), run(args(false), KEY));

  // libcurl replaced by a file that is no library: the program's own fault, said as such.
  const fs::path libs = sandbox_.root() / "broken-libs";
  fs::create_directories(libs);
  // The name is the one the dynamic loader looks for, and folders in LD_LIBRARY_PATH are searched
  // before the system's, so this file is met before the real libcurl.
  testing::write_bytes(libs / "libcurl.so.4", "not a library");
  // The text ends in the same code, REDE, as the network failure above. What tells the two apart
  // is the kind, the title and the statement that nothing was sent.
  const KindCase library{"missing libcurl", {}, KEY, "missing_library", 1,
                         "Um componente do programa não pôde ser carregado",
                         "O componente de conexão segura (libcurl/OpenSSL) não pôde ser carregado neste computador; "
                         "nada foi enviado. Reinstale o Zephra Ondara. Código: REDE.",
                         "Reinstale o Zephra Ondara e abra o programa de novo."};
  // Does not go through run(), which has no way to add LD_LIBRARY_PATH for the child.
  auto with_broken_curl = [&](bool json) {
    std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox", sandbox_.root().string(),
                                     "validate", "codex"};
    if (json) argv.push_back("--json");
    return run_to_end(argv, environment_with({{"LD_LIBRARY_PATH", libs.string()}, {"ZEPHRA_KEY", KEY},
                                              {"DISPLAY", std::nullopt}}));
  };
  expect_kind(library, with_broken_curl(true), with_broken_curl(false));
}

// connect without --model, or with a model the key does not offer: the
// models it does offer, and how to ask for them.
TEST_F(CliE2E, ConnectPointsToTheModelsTheKeyOffers) {
  Finished missing = run({"connect", "codex"}, KEY);
  // Status 2, since the command is incomplete, even though a valid key lets the program list the
  // models. The exact command to type next is part of the message.
  EXPECT_EQ(missing.status, 2) << missing.err;
  EXPECT_NE(missing.err.find("Falta o modelo: escolha um com --model ID (veja: zephra-ondara validate codex)."),
            std::string::npos)
      << missing.err;
  EXPECT_NE(missing.err.find("gpt-6-astra[1m]"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("Exemplo: zephra-ondara connect codex --model 'gpt-6-astra[1m]'"), std::string::npos);
  EXPECT_FALSE(fs::exists(sandbox_.codex_home() / "config.toml"));
  // In JSON the same refusal carries the models and the default one, so a script can choose and
  // try again without a separate validate.
  const Json listed = parse_json(run({"connect", "codex", "--json"}, KEY).out);
  EXPECT_EQ(listed["code"], "usage");
  EXPECT_EQ(listed["default_model"], "gpt-6-astra[1m]");
  EXPECT_FALSE(listed["models"].empty());

  // Here --model is present, so the command line is complete and the status is 1. "gpt-6" is the
  // beginning of an offered id, but a partial name is not accepted.
  Finished unknown = run({"connect", "codex", "--model", "gpt-6"}, KEY);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Modelos que a chave libera para o Codex:"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("gpt-5.1-codex"), std::string::npos) << unknown.err;

  // After a connect, the same short test as the window, and the same model name.
  Finished connected = run({"connect", "codex", "--model", "gpt-6-astra[1m]"}, KEY);
  EXPECT_EQ(connected.status, 0) << connected.err;
  // The expected text stops before the duration, which differs from run to run.
  EXPECT_NE(connected.out.find("Teste: GPT 6 Astra respondeu pelo gateway em "), std::string::npos) << connected.out;
  EXPECT_NE(run({"status", "codex"}).out.find("modelo GPT 6 Astra (gpt-6-astra[1m])"), std::string::npos);
}

// Help and rows fit 80 columns, cut between words, in Portuguese; backups
// have short ids that restore takes.
TEST_F(CliE2E, HelpAndListsFitEightyColumnsAndBackupsHaveShortIds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"connect", "--help"}, {"restore", "--help"}, {"switch", "--help"}}) {
    // Help is asked for without the demo options, as a user would type it.
    const Finished help = run(args, "", false, false);
    EXPECT_EQ(help.status, 0);
    for (const std::string& line : lines_of(help.out)) EXPECT_LE(columns_of(line), 80u) << line;
    // The parser's usual English words must not show through: each one found here is a piece of
    // help that was left untranslated.
    for (const char* english : {"TOOL", "MODE", "Usage", "OPTIONS", "-h,--help"})
      EXPECT_EQ(help.out.find(english), std::string::npos) << english << " in:\n" << help.out;
    EXPECT_NE(help.out.find("Uso: zephra-ondara"), std::string::npos) << help.out;
  }
  EXPECT_NE(run({"connect", "--help"}, "", false, false).out.find("Uso: zephra-ondara connect FERRAMENTA --model ID"),
            std::string::npos);

  testing::write_bytes(sandbox_.codex_home() / "config.toml", "# mine\nmodel = \"o3\"\n");
  ASSERT_EQ(run({"connect", "codex", "--model", "gpt-6-astra[1m]", "--json"}, KEY).status, 0);
  const Finished listed = run({"backups", "codex"});
  // Lines with a slash are left out, because a path is printed whole even when it is longer than
  // 80 columns.
  for (const std::string& line : lines_of(listed.out))
    if (line.find('/') == std::string::npos) EXPECT_LE(columns_of(line), 80u) << line;
  const Json backups = parse_json(run({"backups", "codex", "--json"}).out)["backups"];
  ASSERT_FALSE(backups.empty());
  // back() needs the fatal check above, as it is undefined on an empty list. The backups are
  // listed from newest to oldest.
  const Json& mine = backups.back();  // the oldest: the user's own file
  const std::string short_id = mine["short_id"].get<std::string>();
  EXPECT_EQ(short_id.size(), 4u);
  // The two spaces on each side tie the match to a column of the list, so the same four characters
  // inside a longer name or path do not count.
  EXPECT_NE(listed.out.find("  " + short_id + "  "), std::string::npos) << listed.out;
  const Finished restored = run({"restore", "codex", short_id});
  EXPECT_EQ(restored.status, 0) << restored.err;
  // Byte for byte the file written before the connect, which shows that the short id led restore
  // to the right backup.
  EXPECT_EQ(read_text_file(sandbox_.codex_home() / "config.toml"), "# mine\nmodel = \"o3\"\n");
}

TEST(CliE2EMissingPage, EndsBeforeAnyWindowWithTheMessage) {
  // The program alone, without its ui folder beside it.
  fs::path folder = testing::make_temp_dir("zephra-nopage-");
  // Copies the executable alone, so the search for the ui folder beside it has to fail. The
  // build's own folder is left as it was.
  fs::copy_file(app_executable(), folder / "zephra-ondara");
  // With no command the program would open its window. DISPLAY is removed, so if it tried that
  // before looking for the page, another error would appear in place of the expected one.
  Finished f = run_to_end({(folder / "zephra-ondara").string()}, environment_with({{"DISPLAY", std::nullopt}}));
  EXPECT_EQ(f.status, 1);
  // An exact comparison: the message must be the whole of standard error, with nothing about a
  // display before or after it.
  EXPECT_EQ(f.err, "Interface Zephra Ondara não encontrada. Baixe novamente o instalador oficial.\n");
  EXPECT_TRUE(f.out.empty());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zephra::e2e
