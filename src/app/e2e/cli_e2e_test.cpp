// The built zephra-ondara, run as a user or a script would, in demo mode in a
// sandbox: every command, every exit status, and the key never printed.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/e2e/app_under_test.h"
#include "app/e2e/child_process.h"
#include "core/json.h"
#include "core/text.h"
#include "testing/test_env.h"

namespace zephra::e2e {
namespace {
namespace fs = std::filesystem;

constexpr const char* KEY = "zp_test_e2e_CliSecret9";

class CliE2E : public ::testing::Test {
 protected:
  // Runs the program with `args` after "--demo --sandbox DIR"; the key, when
  // given, comes through ZEPHRA_KEY or standard input.
  Finished run(std::vector<std::string> args, const std::string& key = "", bool key_on_stdin = false,
               bool demo = true) {
    std::vector<std::string> argv = {app_executable().string()};
    if (demo) argv.insert(argv.end(), {"--demo", "--sandbox", sandbox_.root().string()});
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::optional<std::string>> changes = {{"ZEPHRA_KEY", std::nullopt}, {"DISPLAY", std::nullopt}};
    if (!key.empty() && !key_on_stdin) changes["ZEPHRA_KEY"] = key;
    Finished f = run_to_end(argv, environment_with(changes), key_on_stdin ? key + "\n" : "");
    for (const std::string* stream : {&f.out, &f.err}) {
      EXPECT_EQ(stream->find("CliSecret9"), std::string::npos) << *stream;
      if (!key.empty()) EXPECT_EQ(stream->find(key), std::string::npos) << *stream;
    }
    return f;
  }
  Sandbox sandbox_;
};

TEST_F(CliE2E, VersionHelpAndUsageErrors) {
  Finished version = run({"--version"}, "", false, false);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "2.4.5\n");
  Finished help = run({"--help"}, "", false, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("ZEPHRA_KEY"), std::string::npos);

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"validate"}, {"validate", "Codex"}, {"connect", "codex"}, {"switch", "codex", "sideways"},
           {"validate", "codex", KEY}, {"--key", KEY, "status"}, {"--json"}}) {
    Finished f = run(args);
    EXPECT_EQ(f.status, 2) << args[0];
    EXPECT_TRUE(f.out.empty());
  }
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
  EXPECT_NE(all.err.find("Modo demonstração"), std::string::npos);
  EXPECT_NE(all.err.find(native_path_text(sandbox_.root())), std::string::npos);

  Finished one = run({"status", "codex", "--json"});
  EXPECT_EQ(one.status, 0);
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

  Finished in = run({"validate", "claude-code", "--json"}, KEY, true);
  EXPECT_EQ(in.status, 0) << in.err;
  Json result = parse_json(in.out);
  EXPECT_EQ(result["default_model"], "claude-sonnet-5[1m]");
  EXPECT_EQ(result["config_path"], native_path_text(sandbox_.claude_home() / "settings.json"));
  for (const Json& model : result["models"]) EXPECT_NE(model["id"].get<std::string>().find("claude"), std::string::npos);

  Finished expired = run({"validate", "codex"}, "zp_test_e2e_expired_CliSecret9");
  EXPECT_EQ(expired.status, 1);
  EXPECT_TRUE(expired.out.empty());
  EXPECT_NE(expired.err.find("O período desta chave terminou. Confira a validade do seu acesso.\n"), std::string::npos);

  Finished no_claude = run({"validate", "claude-desktop", "--json"}, "zp_test_noclaude_CliSecret9");
  EXPECT_EQ(no_claude.status, 1);
  EXPECT_EQ(parse_json(no_claude.out)["error"],
            "Nenhum modelo Claude está disponível neste acesso. Confira seu plano ou selecione outra ferramenta.");

  Finished empty = run({"validate", "codex"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("Cole a chave Zephra Ondara completa"), std::string::npos);
}

TEST_F(CliE2E, ConnectSwitchAndBack) {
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
  EXPECT_NE(run({"status", "codex"}).out.find("gateway Zephra"), std::string::npos);

  Finished account = run({"switch", "codex", "account", "--json"});
  EXPECT_EQ(account.status, 0);
  Json details = parse_json(account.out)["details"];
  EXPECT_EQ(details["changed"], true);
  EXPECT_TRUE(details["backup_path"].is_string());
  EXPECT_NE(run({"switch", "codex", "account"}).out.find("Nada foi alterado."), std::string::npos);

  Finished api = run({"switch", "codex", "api"});
  EXPECT_EQ(api.status, 0) << api.err;
  EXPECT_NE(api.out.find("Codex voltou ao gateway com GPT 6 Astra"), std::string::npos);

  // No saved connection: asked for the key, which is not a switch.
  Finished needs_key = run({"switch", "claude-code", "api", "--json"});
  EXPECT_EQ(needs_key.status, 1);
  EXPECT_EQ(parse_json(needs_key.out),
            parse_json(R"({"ok": true, "details": {"needs_key": true, "tool": "claude-code", "mode": "api"}})"));
  Finished human = run({"switch", "claude-code", "api"});
  EXPECT_EQ(human.status, 1);
  EXPECT_NE(human.err.find("Não há conexão salva para o Claude Code CLI"), std::string::npos);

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
  testing::write_bytes(config, own);

  Finished untested = run({"test", "codex", "--json"});
  EXPECT_EQ(untested.status, 1);
  EXPECT_EQ(parse_json(untested.out)["code"], "not_connected");

  Finished connected = run({"connect", "codex", "--model", "gpt-6-astra[1m]"}, KEY);
  EXPECT_EQ(connected.status, 0) << connected.err;
  EXPECT_NE(connected.err.find("Aviso: O Codex usa openrouter; ele será substituído. Você poderá voltar a ele."),
            std::string::npos)
      << connected.err;

  Finished tested = run({"test", "codex", "--json"});
  EXPECT_EQ(tested.status, 0) << tested.out;
  const Json test = parse_json(tested.out)["test"];
  EXPECT_EQ(test["wire_api"], "responses");
  EXPECT_EQ(test["model"], "gpt-6-astra[1m]");
  EXPECT_GE(test["duration_ms"].get<long long>(), test["first_event_ms"].get<long long>());
  EXPECT_NE(run({"test", "codex"}).out.find("Codex respondeu pelo gateway"), std::string::npos);

  Finished listed = run({"backups", "codex", "--json"});
  EXPECT_EQ(listed.status, 0);
  const Json backups = parse_json(listed.out)["backups"];
  ASSERT_EQ(backups.size(), 1u) << listed.out;
  EXPECT_EQ(backups[0]["mode"], "other");
  EXPECT_EQ(backups[0]["provider"], "openrouter");
  const std::string id = backups[0]["id"].get<std::string>();

  Finished missing = run({"restore", "codex", "config.toml.bak-zephra-1", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(parse_json(missing.out)["code"], "not_found");

  Finished restored = run({"restore", "codex", id});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(read_text_file(config), own);
  EXPECT_NE(restored.out.find("Codex agora: outro provedor (openrouter)."), std::string::npos) << restored.out;

  // Back on the gateway with the saved key, then to the provider it had.
  EXPECT_EQ(run({"switch", "codex", "gateway"}).status, 0);
  EXPECT_NE(run({"switch", "codex", "api"}).out.find("já está no gateway Zephra. Nada foi alterado."),
            std::string::npos);
  Finished previous = run({"switch", "codex", "anterior", "--json"});
  EXPECT_EQ(previous.status, 0) << previous.out;
  EXPECT_EQ(parse_json(previous.out)["details"]["provider"], "openrouter");
  EXPECT_EQ(read_text_file(config), own);

  Finished none = run({"switch", "claude-code", "previous", "--json"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(parse_json(none.out)["code"], "no_previous");
}

TEST_F(CliE2E, ClaudeDesktopIsRefusedBeforeTheKeyIsAskedFor) {
  // No key anywhere: a refusal that came after reading it would be the key text.
  Finished f = run({"connect", "claude-desktop", "--model", "claude-sonnet-5[1m]", "--json"});
  EXPECT_EQ(f.status, 1);
  const Json refusal = parse_json(f.out);
  EXPECT_EQ(refusal["code"], "unavailable");
  EXPECT_EQ(refusal["error"], "A conexão automática do Claude Desktop nesta versão requer Windows.");
}

TEST_F(CliE2E, HostileTextIsEscapedOnTheTerminalAndExactInJson) {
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
  for (int i = 0; i < 200 && (primary.empty() || legacy.empty() || !fs::exists(ca)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("primary: ", 0) == 0) primary = line.substr(9);
      if (line.rfind("legacy: ", 0) == 0) legacy = line.substr(8);
    }
  }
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
  std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox", (sandbox_.root() / "demo").string(),
                                   "connect", "codex", "--model", "gpt-6-astra[1m]"};
  Finished f = run_to_end(argv, environment_with({{"HOME", real.string()},
                                                  {"USERPROFILE", real.string()},
                                                  {"XDG_DATA_HOME", (real / "data").string()},
                                                  {"LOCALAPPDATA", (real / "local").string()},
                                                  {"CODEX_HOME", (real / ".codex").string()},
                                                  {"CLAUDE_CONFIG_DIR", (real / ".claude").string()},
                                                  {"ZEPHRA_KEY", KEY},
                                                  {"DISPLAY", std::nullopt}}));
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(fs::is_empty(real));
  EXPECT_TRUE(fs::exists(sandbox_.root() / "demo" / "home" / ".codex" / "config.toml"));
}

TEST_F(CliE2E, LocalAppDataFollowsTheXdgDataFolderWhenAbsent) {
  // Outside the demo: a user folder of our own, with a Claude Desktop index
  // that cannot be read, placed where LOCALAPPDATA must now point.
  const fs::path home = sandbox_.root() / "user", xdg = sandbox_.root() / "xdg";
  for (const fs::path& data : {xdg, home / ".local" / "share"})
    testing::write_bytes(data / "Claude-3p" / "configLibrary" / "_meta.json", "{not json");
  auto status = [&](std::optional<std::string> xdg_value) {
    return run_to_end({app_executable().string(), "status", "claude-desktop", "--json"},
                      environment_with({{"HOME", home.string()},
                                        {"LOCALAPPDATA", std::nullopt},
                                        {"XDG_DATA_HOME", xdg_value},
                                        {"CODEX_HOME", (home / ".codex").string()},
                                        {"CLAUDE_CONFIG_DIR", (home / ".claude").string()},
                                        {"DISPLAY", std::nullopt}}));
  };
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
  Finished fine = status(xdg.string());
  EXPECT_EQ(fine.status, 0) << fine.out;
}

TEST(CliE2EMissingPage, EndsBeforeAnyWindowWithTheMessage) {
  // The program alone, without its ui folder beside it.
  fs::path folder = testing::make_temp_dir("zephra-nopage-");
  fs::copy_file(app_executable(), folder / "zephra-ondara");
  Finished f = run_to_end({(folder / "zephra-ondara").string()}, environment_with({{"DISPLAY", std::nullopt}}));
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "Interface Zephra Ondara não encontrada. Baixe novamente o instalador oficial.\n");
  EXPECT_TRUE(f.out.empty());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zephra::e2e
