#include "app/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/errors.h"
#include "testing/test_env.h"

namespace zephra::app {
namespace {

const std::string KEY = "zp_test_cli_Secret42";

// A small engine whose answers depend on the key and the tool, enough to drive
// every branch of the commands.
Engine fake_engine(Json* switch_answer) {
  Engine e;
  e.validate_zephra_key = [](std::string_view key) {
    if (key != KEY) throw InvalidKeyError("A chave foi recusada ou está desativada. Confira se foi copiada por completo.");
    return ModelList{Json{{"id", "gpt-6-astra[1m]"}, {"name", "GPT-6 Astra"}},
                     Json{{"id", "claude-sonnet-5[1m]"}, {"name", "Claude Sonnet 5"}}};
  };
  e.models_for_tool = [](const ModelList& m, std::string_view) { return m; };
  e.default_model_for = [](const ModelList& m, std::string_view) { return m[0]["id"].get<std::string>(); };
  e.display_name = [](const std::string& id, const std::optional<std::string>& s) {
    return id == "gpt-6-astra[1m]" ? std::string("GPT 6 Astra") : s.value_or(id);
  };
  e.configure_tool = [](std::string_view tool, std::string_view key, std::string_view model) -> Json {
    if (key != KEY) throw InvalidKeyError("Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.");
    return Json{{"ok", true},       {"tool", tool},          {"provider", "zephra"},
                {"model", model},   {"models_count", 2},     {"config_path", "/s/home/.codex/config.toml"},
                {"backup_path", nullptr}};
  };
  e.switch_mode = [switch_answer](std::string_view, std::string_view) { return *switch_answer; };
  e.connection_status = [](std::string_view tool) -> Json {
    if (tool == "claude-desktop") throw ZephraEngineError("Não foi possível localizar a pasta local do usuário Windows.");
    return Json{{"tool", tool},
                {"mode", tool == "codex" ? "api" : "account"},
                {"model", tool == "codex" ? "gpt-6-astra[1m]" : ""},
                {"has_saved_connection", true},
                {"needs_repair", tool == "codex"}};
  };
  e.open_url = [](const std::string&) { return true; };
  return e;
}

struct Outcome {
  int status;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  Outcome run(CommandLine line, const std::string& key = KEY) {
    ZephraBridge bridge(fake_engine(&switch_answer_));
    std::ostringstream out, err;
    CliStreams io{out, err, [key] { return key; }, [](const std::string& id) {
                    return id == "gpt-6-astra[1m]" ? std::string("GPT 6 Astra") : id;
                  }};
    int status = run_cli_command(bridge, line, io);
    Outcome r{status, out.str(), err.str()};
    EXPECT_EQ(r.out.find("Secret42"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Secret42"), std::string::npos) << r.err;
    return r;
  }
  static CommandLine line(Command c, std::string tool = "", bool json = false) {
    CommandLine l;
    l.command = c;
    l.tool = std::move(tool);
    l.json = json;
    return l;
  }
  testing::TempUser user_;
  Json switch_answer_;
};

TEST_F(CliTest, StatusOfEveryToolReadsAsLines) {
  Outcome r = run(line(Command::status));
  EXPECT_EQ(r.status, 1);  // Claude Desktop could not be read
  EXPECT_EQ(r.out,
            "Codex            gateway Zephra · modelo GPT 6 Astra (gpt-6-astra[1m]) · precisa de reparo\n"
            "Claude Desktop   não verificado\n"
            "Claude Code CLI  conta própria · conexão salva\n");
  EXPECT_EQ(r.err, "Claude Desktop: Não foi possível localizar a pasta local do usuário Windows.\n");

  Outcome one = run(line(Command::status, "codex"));
  EXPECT_EQ(one.status, 0);
}

TEST_F(CliTest, JsonPrintsTheBridgeResultsExactly) {
  Outcome one = run(line(Command::status, "claude-code", true));
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(parse_json(one.out), parse_json(R"({"ok": true, "connection": {"tool": "claude-code", "mode": "account",
      "model": "", "has_saved_connection": true, "needs_repair": false}})"));
  Outcome all = run(line(Command::status, "", true));
  Json results = parse_json(all.out);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["connection"]["tool"], "codex");  // in SUPPORTED_TOOLS order
  EXPECT_EQ(results[1]["ok"], false);
  EXPECT_EQ(results[2]["connection"]["tool"], "claude-code");
  EXPECT_TRUE(all.err.empty());

  Outcome validated = run(line(Command::validate, "codex", true));
  EXPECT_EQ(validated.status, 0);
  EXPECT_EQ(parse_json(validated.out)["default_model"], "gpt-6-astra[1m]");
  Outcome refused = run(line(Command::validate, "codex", true), "zp_test_other_Secret42");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(parse_json(refused.out)["error"],
            "A chave foi recusada ou está desativada. Confira se foi copiada por completo.");
}

TEST_F(CliTest, ValidateListsModelsAndTheRecommendedOne) {
  Outcome r = run(line(Command::validate, "codex"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Chave válida: 2 modelos para Codex."), std::string::npos);
  EXPECT_NE(r.out.find("GPT-6 Astra"), std::string::npos);
  EXPECT_NE(r.out.find("gpt-6-astra[1m]             (recomendado)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Arquivo que será alterado: " + (user_.codex_home() / "config.toml").string()),
            std::string::npos);

  Outcome bad = run(line(Command::validate, "codex"), "nope");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_EQ(bad.err, "A chave foi recusada ou está desativada. Confira se foi copiada por completo.\n");
}

TEST_F(CliTest, ConnectSaysWhereItWrote) {
  CommandLine l = line(Command::connect, "codex");
  l.model = "gpt-6-astra[1m]";
  Outcome r = run(l);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Codex conectado ao gateway com GPT 6 Astra (gpt-6-astra[1m]).\n"
            "Configuração gravada em: /s/home/.codex/config.toml\n"
            "Cópia de segurança: nenhuma (não havia arquivo anterior)\n");
  Outcome bad = run(l, "");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.\n");
}

TEST_F(CliTest, SwitchAnswers) {
  struct Row {
    std::string mode;
    Json answer;
    int status;
    std::string out, err;
  };
  const Row rows[] = {
      {"account",
       Json{{"tool", "codex"}, {"mode", "account"}, {"config_path", "/c"}, {"backup_path", "/c.bak"}, {"changed", true}},
       0, "Codex voltou para a conta própria.\nConfiguração restaurada em: /c\nCópia de segurança: /c.bak\n", ""},
      {"account",
       Json{{"tool", "codex"}, {"mode", "account"}, {"config_path", "/c"}, {"backup_path", nullptr}, {"changed", false}},
       0, "Codex já usava a conta própria. Nada foi alterado.\n", ""},
      {"api",
       Json{{"ok", true}, {"tool", "codex"}, {"model", "gpt-6-astra[1m]"}, {"config_path", "/c"}, {"backup_path", "/b"},
            {"mode", "api"}},
       0, "Codex voltou ao gateway com GPT 6 Astra (gpt-6-astra[1m]).\nConfiguração gravada em: /c\nCópia de segurança: /b\n",
       ""},
      {"api", Json{{"needs_key", true}, {"tool", "codex"}, {"mode", "api"}}, 1, "",
       "Não há conexão salva para o Codex. Conecte com a chave:\n  zephra-ondara connect codex --model ID   (a chave "
       "vem de ZEPHRA_KEY ou da entrada padrão)\n"},
  };
  for (const auto& row : rows) {
    switch_answer_ = row.answer;
    CommandLine l = line(Command::switch_mode, "codex");
    l.mode = row.mode;
    Outcome r = run(l);
    EXPECT_EQ(r.status, row.status) << row.answer.dump();
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    l.json = true;
    Outcome j = run(l);
    EXPECT_EQ(j.status, row.status);
    EXPECT_EQ(parse_json(j.out)["details"].dump(), (row.answer.contains("model")
                                                        ? [&] { Json d = row.answer; d["model_name"] = "GPT 6 Astra"; return d; }()
                                                        : row.answer).dump());
  }
}

}  // namespace
}  // namespace zephra::app
