/*
 * Runs the headless commands in process against a bridge built on a fake engine, then compares the
 * exit status and the exact text of both output streams. Each call of the fixture's run() builds a
 * new engine, applies the test's overrides, moves it into a new bridge and captures what the
 * command prints. A test therefore sets its overrides and the switch answer before calling run(),
 * and both stay in force for later runs in the same test. The terminal escaping and the bounded
 * reading of a key are tested directly, without a bridge.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/coded_error.h"
#include "core/errors.h"
#include "testing/test_env.h"

namespace zephra::app {
namespace {

// The tail Secret42 is the fragment run() searches for in both streams. A key without it, such as
// "nope", passes that search whatever is printed, so keys meant to exercise the leak check must
// keep the tail.
const std::string KEY = "zp_test_cli_Secret42";

// A small engine whose answers depend on the key and the tool, enough to drive
// every branch of the commands.
Engine fake_engine(Json* switch_answer) {
  // switch_answer is kept as a pointer and read when switch_mode is called, so the pointed-to
  // value must outlive the engine.
  Engine e;
  // Any other key throws, which is how tests reach the refusal path. The order of the two models
  // matters: default_model_for takes the first.
  e.validate_zephra_key = [](std::string_view key) {
    if (key != KEY) throw InvalidKeyError("A chave foi recusada ou está desativada. Confira se foi copiada por completo.");
    return ModelList{Json{{"id", "gpt-6-astra[1m]"}, {"name", "GPT-6 Astra"}},
                     Json{{"id", "claude-sonnet-5[1m]"}, {"name", "Claude Sonnet 5"}}};
  };
  // The list comes back unfiltered for every tool, so the two models above become the "2 modelos"
  // that validate prints.
  e.models_for_tool = [](const ModelList& m, std::string_view) { return m; };
  e.default_model_for = [](const ModelList& m, std::string_view) { return m[0]["id"].get<std::string>(); };
  // The name given here has no hyphen after GPT, unlike the one in the model list, so an expected
  // text shows which of the two names was printed. Other ids fall back to the supplied name, then
  // to the id itself.
  e.display_name = [](const std::string& id, const std::optional<std::string>& s) {
    return id == "gpt-6-astra[1m]" ? std::string("GPT 6 Astra") : s.value_or(id);
  };
  // The key is checked here too, with a different message from the one in validate_zephra_key. The
  // null backup_path stands for a first write, which connect reports as "nenhuma (não havia
  // arquivo anterior)".
  e.configure_tool = [](std::string_view tool, std::string_view key, std::string_view model) -> Json {
    if (key != KEY) throw InvalidKeyError("Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.");
    return Json{{"ok", true},       {"tool", tool},          {"provider", "zephra"},
                {"model", model},   {"models_count", 2},     {"config_path", "/s/home/.codex/config.toml"},
                {"backup_path", nullptr}};
  };
  // Tool and mode are ignored: the answer alone decides what the command sees, so a test must set
  // one that matches the mode it asks for.
  e.switch_mode = [switch_answer](std::string_view, std::string_view) { return *switch_answer; };
  // One tool throws, one is on the gateway and needs repair, and the rest use their own account
  // with a saved connection, so a single status run covers a failure and two different
  // descriptions.
  e.connection_status = [](std::string_view tool) -> Json {
    if (tool == "claude-desktop") throw ZephraEngineError("Não foi possível localizar a pasta local do usuário Windows.");
    return Json{{"tool", tool},
                {"mode", tool == "codex" ? "api" : "account"},
                {"model", tool == "codex" ? "gpt-6-astra[1m]" : ""},
                {"has_saved_connection", true},
                {"needs_repair", tool == "codex"}};
  };
  e.open_url = [](const std::string&) { return true; };
  // The two times differ so that they cannot be confused in the output: connect prints only the 40
  // ms total, while test prints the 12 ms first event as well.
  e.test_connection = [](std::string_view tool) -> Json {
    return Json{{"tool", tool}, {"wire_api", "responses"}, {"base_url", "https://gw/v1"}, {"model", "gpt-6-astra[1m]"},
                {"requested_model", "gpt-6-astra[1m]"}, {"first_event_ms", 12}, {"duration_ms", 40}};
  };
  return e;
}

// Holds copies of the captured text, so it stays usable after run() has destroyed the streams.
struct Outcome {
  int status;
  std::string out, err;
};

// The test framework builds a new fixture for each test, so overrides and counters never carry
// over from one test to another, only between runs inside one.
class CliTest : public ::testing::Test {
 protected:
  // Passing a different key simulates what the user supplied; the engine still accepts only KEY.
  Outcome run(CommandLine line, const std::string& key = KEY) {
    Engine engine = fake_engine(&switch_answer_);
    // An empty function counts as false, so tests without overrides keep the defaults. This has to
    // come before the move below, after which the local engine no longer holds the functions.
    if (tweak_) tweak_(engine);
    ZephraBridge bridge(std::move(engine));
    std::ostringstream out, err;
    // The last two fields keep their defaults. The expected texts depend on the width of 80, and
    // since err is a string stream rather than the process's standard error, no progress steps mix
    // into it.
    CliStreams io{out, err, [this, key] { ++keys_read_; return key; }, [](const std::string& id) {
                    return id == "gpt-6-astra[1m]" ? std::string("GPT 6 Astra") : id;
                  }};
    int status = run_cli_command(bridge, line, io);
    Outcome r{status, out.str(), err.str()};
    // Every run in the suite checks that the key's tail was not echoed, on success and on failure
    // alike. EXPECT does not stop the test, so the caller still gets the outcome to compare.
    EXPECT_EQ(r.out.find("Secret42"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Secret42"), std::string::npos) << r.err;
    return r;
  }
  // Sets only what all commands share; the model, mode or backup id is filled in by the test that
  // needs it.
  static CommandLine line(Command c, std::string tool = "", bool json = false) {
    CommandLine l;
    l.command = c;
    l.tool = std::move(tool);
    l.json = json;
    return l;
  }
  testing::TempUser user_;
  // The engine holds the address of this member, so assigning it between runs changes the next
  // answer without a new override.
  Json switch_answer_;
  // Applied to each new engine until the test assigns another one.
  std::function<void(Engine&)> tweak_;
  // Counts calls of read_key over all runs of the test and is never reset, so a check for zero
  // belongs before any run that may ask for the key.
  int keys_read_ = 0;
};

TEST_F(CliTest, StatusOfEveryToolReadsAsLines) {
  // The third row shows the wrapping rule: up to "precisa" it takes exactly 80 columns, so "de
  // reparo" moves to the next line, indented by 17 to stay under the description. Width is counted
  // in columns, not bytes, since "·" takes two bytes in UTF-8.
  Outcome r = run(line(Command::status));
  EXPECT_EQ(r.status, 1);  // Claude Desktop could not be read
  // In the window's order.
  EXPECT_EQ(r.out,
            "Claude Desktop   não verificado\n"
            "Claude Code CLI  conta própria · conexão salva\n"
            "Codex            gateway Zephra · modelo GPT 6 Astra (gpt-6-astra[1m]) · precisa\n"
            "                 de reparo\n");
  // The row on standard output says only that the tool was not checked; the reason goes to the
  // error stream, so the table stays regular.
  EXPECT_EQ(r.err, "Claude Desktop: Não foi possível localizar a pasta local do usuário Windows.\n");

  // With a tool named, the failure of another one does not affect the status.
  Outcome one = run(line(Command::status, "codex"));
  EXPECT_EQ(one.status, 0);
}

TEST_F(CliTest, JsonPrintsTheBridgeResultsExactly) {
  Outcome one = run(line(Command::status, "claude-code", true));
  EXPECT_EQ(one.status, 0);
  // Both sides are parsed before comparing, so spacing and line breaks in the printed JSON do not
  // matter.
  EXPECT_EQ(parse_json(one.out), parse_json(R"({"ok": true, "connection": {"tool": "claude-code", "mode": "account",
      "model": "", "has_saved_connection": true, "needs_repair": false}})"));
  Outcome all = run(line(Command::status, "", true));
  Json results = parse_json(all.out);
  // ASSERT stops the test here, because the indexing below needs all three entries.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["ok"], false);  // in the window's order
  EXPECT_EQ(results[1]["connection"]["tool"], "claude-code");
  EXPECT_EQ(results[2]["connection"]["tool"], "codex");
  // With --json the failed tool is reported inside the array as ok false, and nothing is repeated
  // on the error stream.
  EXPECT_TRUE(all.err.empty());

  Outcome validated = run(line(Command::validate, "codex", true));
  EXPECT_EQ(validated.status, 0);
  EXPECT_EQ(parse_json(validated.out)["default_model"], "gpt-6-astra[1m]");
  // This refused key also ends in the searched tail, so the leak check in run() covers a key the
  // engine rejects.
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
  // Lines are cut at 80 columns: a long path (Windows' temporary folder) goes on a line of its own.
  std::string joined = r.out;
  // With line breaks turned into spaces, the label and the path match whether or not the path was
  // moved to its own line. A path broken in the middle would still fail, as the space would land
  // inside it.
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  EXPECT_NE(joined.find("Arquivo que será alterado: " + (user_.codex_home() / "config.toml").string()),
            std::string::npos)
      << r.out;

  Outcome bad = run(line(Command::validate, "codex"), "nope");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.out.empty());
  // The cause as a title, the program's text, the next step; cut at 80 columns between words.
  EXPECT_EQ(bad.err,
            "Erro: O gateway recusou a chave.\n"
            "A chave foi recusada ou está desativada. Confira se foi copiada por completo.\n"
            "Próximo passo: Copie de novo a chave inteira no site Zephra; se ela foi\n"
            "desativada, gere outra.\n");
}

TEST_F(CliTest, ConnectSaysWhereItWrote) {
  CommandLine l = line(Command::connect, "codex");
  l.model = "gpt-6-astra[1m]";
  Outcome r = run(l);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Codex conectado ao gateway com GPT 6 Astra (gpt-6-astra[1m]).\n"
            "Configuração gravada em: /s/home/.codex/config.toml\n"
            "Cópia de segurança: nenhuma (não havia arquivo anterior)\n"
            "Teste: GPT 6 Astra respondeu pelo gateway em 40 ms.\n");
  // An empty key stands for missing input. The text differs from that of a refused key: here the
  // title says the key is incomplete.
  Outcome bad = run(l, "");
  EXPECT_EQ(bad.status, 1);
  // Refused here for its form: nothing was sent, and trying again as it is cannot help.
  EXPECT_EQ(bad.err,
            "Erro: A chave está incompleta.\n"
            "Cole a chave Zephra Ondara completa, começando com zp_live_ ou zp_test_.\n"
            "Nada foi enviado ao gateway: o texto colado não tem a forma de uma chave Zephra\n"
            "Ondara.\n"
            "Próximo passo: Copie de novo a chave inteira no site Zephra e cole no campo.\n");

  // A failed test after the write: the connection stands, the test's cause and next step follow.
  tweak_ = [](Engine& e) {
    // This throws after configure_tool has returned, so the file counts as written when the test
    // step fails.
    e.test_connection = [](std::string_view) -> Json {
      throw Coded<NetworkError>("test_certificate", "A conexão de teste do Codex com o gateway falhou. Código: CERTIFICADO.");
    };
  };
  Outcome untested = run(l);
  // The status reports the write, not the test: a script sees success, and the warning goes to the
  // error stream.
  EXPECT_EQ(untested.status, 0);
  EXPECT_NE(untested.err.find("Aviso: a configuração foi gravada, mas o teste falhou.\nErro: Conexão segura não confirmada.\n"),
            std::string::npos)
      << untested.err;
  EXPECT_NE(untested.err.find("Próximo passo: Confira a data e a hora do computador"), std::string::npos) << untested.err;
  EXPECT_NE(untested.err.find("Para testar de novo: zephra-ondara test codex\n"), std::string::npos) << untested.err;
}

TEST_F(CliTest, SwitchAnswers) {
  // mode is what the user asks for and answer is what the engine returns. The rows cover a
  // restored account, one already in use, a return to the gateway, and a missing saved connection,
  // the only one that exits with 1.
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
       0,
       "Codex voltou ao gateway com GPT 6 Astra (gpt-6-astra[1m]).\nConfiguração gravada em: /c\nCópia de segurança: /b\n"
       "Teste: GPT 6 Astra respondeu pelo gateway em 40 ms.\n",
       ""},
      {"api", Json{{"needs_key", true}, {"tool", "codex"}, {"mode", "api"}}, 1, "",
       "Não há conexão salva para o Codex. Conecte com a chave (ela vem de ZEPHRA_KEY ou\nda entrada padrão):\n"
       "  zephra-ondara connect codex --model ID\n"},
  };
  for (const auto& row : rows) {
    // Must be set before run(), since the engine reads it through the pointer during the command.
    switch_answer_ = row.answer;
    CommandLine l = line(Command::switch_mode, "codex");
    l.mode = row.mode;
    Outcome r = run(l);
    EXPECT_EQ(r.status, row.status) << row.answer.dump();
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    // The same row runs again as JSON and must give the same status, so needs_key exits with 1 in
    // both forms.
    l.json = true;
    Outcome j = run(l);
    EXPECT_EQ(j.status, row.status);
    // The details are the engine's answer unchanged, except that an answer with a model also gains
    // model_name. Only the third row has one, so only there does the lambda add the display name
    // to the expected copy.
    EXPECT_EQ(parse_json(j.out)["details"].dump(), (row.answer.contains("model")
                                                        ? [&] { Json d = row.answer; d["model_name"] = "GPT 6 Astra"; return d; }()
                                                        : row.answer).dump());
  }
}

TEST(TerminalSafe, EscapesWhatCouldDriveTheTerminal) {
  const std::pair<std::string, std::string> rows[] = {
      {"GPT 6 Astra", "GPT 6 Astra"},
      {"Olá, ç ü 模型", "Olá, ç ü 模型"},
      {"\x1b]0;pwned\x07title", "\\x1b]0;pwned\\x07title"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"line\nfake line", "line\\x0afake line"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "31m", "c1 \\x9b31m"},
      {"bidi \xe2\x80\xae" "evil\xe2\x81\xa6", "bidi \\u202eevil\\u2066"},
      {"mark \xe2\x80\x8f", "mark \\u200f"},
      {"bad \xff\xc3", "bad \\xff\\xc3"},
  };
  for (const auto& [raw, shown] : rows) EXPECT_EQ(terminal_safe(raw), shown);
}

// A hostile name from the gateway reaches the terminal escaped; --json keeps
// the exact text (as JSON escapes).
TEST_F(CliTest, OutsideTextIsEscapedOnlyInHumanOutput) {
  // The name carries a screen-clearing sequence and the bytes e2 80 ae, which are U+202E, so one
  // string covers both escape forms.
  tweak_ = [](Engine& e) {
    e.validate_zephra_key = [](std::string_view) {
      return ModelList{Json{{"id", "gpt-6-astra[1m]"}, {"name", "Evil\x1b[2J\xe2\x80\xae"}}};
    };
  };
  Outcome human = run(line(Command::validate, "codex"));
  EXPECT_EQ(human.out.find('\x1b'), std::string::npos);
  EXPECT_NE(human.out.find("Evil\\x1b[2J\\u202e"), std::string::npos) << human.out;
  Outcome json = run(line(Command::validate, "codex", true));
  // Parsing undoes the JSON escapes, so equality with the raw bytes shows that the terminal
  // escaping was not applied here.
  EXPECT_EQ(parse_json(json.out)["models"][0]["name"], "Evil\x1b[2J\xe2\x80\xae");
}

TEST_F(CliTest, TestBackupsAndRestore) {
  tweak_ = [](Engine& e) {
    e.test_connection = [](std::string_view tool) -> Json {
      // The error carries a code beside its text; the JSON output must return both, as
      // failure_result builds them.
      if (tool == "claude-code") throw Coded<NetworkError>("test_timeout", "O teste do Claude Code não terminou a tempo.");
      return Json{{"tool", tool},         {"wire_api", "responses"},  {"base_url", "https://gw/v1"},
                  {"model", "gpt-6-astra[1m]"}, {"requested_model", "gpt-6-astra[1m]"},
                  {"first_event_ms", 12}, {"duration_ms", 40}};
    };
    // The second entry has a null mode and provider, and is described by its file instead, as a
    // model catalogue. The size 1234 checks the thousands separator: it prints as 1.234.
    e.list_backups = [](std::string_view) {
      return Json{{"folder", "/h/.codex"},
                  {"backups", Json::array({Json{{"id", "config.toml.bak-zephra-2"},
                                                {"file", "config.toml"},
                                                {"saved_at_text", "15/12/2026 09:03:04"},
                                                {"size", 1234},
                                                {"mode", "other"},
                                                {"provider", "openrouter"}},
                                           Json{{"id", "zephra-models.json.bak-zephra-1"},
                                                {"file", "zephra-models.json"},
                                                {"saved_at_text", "15/12/2026 09:03:03"},
                                                {"size", 10},
                                                {"mode", nullptr},
                                                {"provider", nullptr}}})}};
    };
    e.restore_backup = [](std::string_view tool, std::string_view id) -> Json {
      if (id == "nope") throw Coded<ZephraEngineError>("not_found", "A cópia de segurança \"nope\" não está entre as do Codex. Nada foi alterado.");
      return Json{{"tool", tool},     {"id", id},        {"restored_path", "/h/.codex/config.toml"},
                  {"backup_path", "/h/.codex/config.toml.bak-zephra-3"}, {"changed", true}, {"recaptured", true}};
    };
  };
  Outcome tested = run(line(Command::test, "codex"));
  EXPECT_EQ(tested.status, 0);
  EXPECT_EQ(tested.out,
            "Codex respondeu pelo gateway com o modelo GPT 6 Astra (gpt-6-astra[1m]).\n"
            "Primeiro evento em 12 ms; resposta completa em 40 ms.\n"
            "Endereço: https://gw/v1 (API responses)\n");
  Outcome failed = run(line(Command::test, "claude-code", true));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(parse_json(failed.out), failure_result("O teste do Claude Code não terminou a tempo.", "test_timeout"));

  Outcome listed = run(line(Command::backups, "codex"));
  // The fake engine supplies no short_id, so the values are taken from the JSON run. Using them in
  // the expected table also checks that both output forms show the same short ids.
  const Json ids = parse_json(run(line(Command::backups, "codex", true)).out)["backups"];
  const std::string first = ids[0]["short_id"].get<std::string>(), second = ids[1]["short_id"].get<std::string>();
  // Short ids, and rows that fit 80 columns.
  EXPECT_EQ(listed.out,
            "Cópias de segurança do Codex em /h/.codex (da mais nova para a mais antiga):\n"
            "  " + first + "  15/12/2026 09:03:04  1.234 bytes   outro provedor (openrouter)\n"
            "  " + second + "  15/12/2026 09:03:03  10 bytes      catálogo de modelos\n"
            "Para restaurar: zephra-ondara restore codex ID (o ID curto da primeira coluna ou\n"
            "o nome completo da cópia)\n");

  CommandLine restore = line(Command::restore, "codex");
  // The full name is used here, one of the two forms that the last line of the listing accepts.
  restore.backup_id = "config.toml.bak-zephra-2";
  Outcome restored = run(restore);
  EXPECT_EQ(restored.status, 0);
  EXPECT_NE(restored.out.find("Cópia config.toml.bak-zephra-2 restaurada em /h/.codex/config.toml.\n"
                              "Cópia de segurança do arquivo substituído: /h/.codex/config.toml.bak-zephra-3\n"),
            std::string::npos)
      << restored.out;
  restore.backup_id = "nope";
  restore.json = true;
  Outcome missing = run(restore);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(parse_json(missing.out)["code"], "not_found");
}

TEST_F(CliTest, ConnectWarnsBeforeWritingAndRefusesAnUnavailableToolBeforeTheKey) {
  tweak_ = [](Engine& e) {
    e.connection_status = [](std::string_view tool) -> Json {
      Json s{{"tool", tool}, {"mode", "other"}, {"model", ""}, {"has_saved_connection", false}, {"needs_repair", false}};
      // Only one tool is marked unavailable, while the replace warning below is set for all of
      // them, so the two runs differ in availability.
      s["available"] = tool != "claude-desktop";
      if (tool == "claude-desktop") s["unavailable_reason"] = "A conexão automática do Claude Desktop nesta versão requer Windows.";
      s["replace_warning"] = "O Codex usa openrouter; ele será substituído. Você poderá voltar a ele.";
      return s;
    };
  };
  CommandLine connect = line(Command::connect, "claude-desktop", true);
  connect.model = "claude-sonnet-5[1m]";
  Outcome refused = run(connect);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(parse_json(refused.out)["code"], "unavailable");
  // The refusal came before read_key was called, so nobody is asked for a key that could not be
  // used.
  EXPECT_EQ(keys_read_, 0);

  connect = line(Command::connect, "codex");
  connect.model = "gpt-6-astra[1m]";
  Outcome warned = run(connect);
  EXPECT_EQ(warned.status, 0);
  // The warning does not block the connection or change the status, and it is the only text on the
  // error stream.
  EXPECT_EQ(warned.err, "Aviso: O Codex usa openrouter; ele será substituído. Você poderá voltar a ele.\n");
  EXPECT_NE(warned.out.find("Para voltar ao provedor anterior: zephra-ondara switch codex previous"), std::string::npos);
}

// Where the tool cannot be connected at all, the way out is not a connect.
TEST_F(CliTest, SwitchWithoutASavedConnectionToAnUnavailableToolSaysWhy) {
  tweak_ = [](Engine& e) {
    e.connection_status = [](std::string_view tool) -> Json {
      Json s{{"tool", tool}, {"mode", "account"}, {"model", ""}, {"has_saved_connection", false}, {"needs_repair", false}};
      s["available"] = tool != "claude-desktop";
      if (tool == "claude-desktop") s["unavailable_reason"] = "A conexão automática do Claude Desktop nesta versão requer Windows.";
      return s;
    };
    // The answer is needs_key for every tool, so the different messages below can only come from
    // the availability in the status.
    e.switch_mode = [](std::string_view tool, std::string_view) -> Json {
      return Json{{"needs_key", true}, {"tool", tool}, {"mode", "api"}};
    };
  };
  CommandLine l = line(Command::switch_mode, "claude-desktop");
  l.mode = "api";
  Outcome r = run(l);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "A conexão automática do Claude Desktop nesta versão requer Windows.\n");  // said, not advised
  l = line(Command::switch_mode, "codex");
  l.mode = "api";
  EXPECT_NE(run(l).err.find("zephra-ondara connect codex --model ID"), std::string::npos);
}

TEST_F(CliTest, SwitchToTheGatewayWhenAlreadyThereChangesNothing) {
  // Captured by reference in the engine's function, so it must stay alive for every run below.
  int switches = 0;
  tweak_ = [&switches](Engine& e) {
    e.connection_status = [](std::string_view tool) -> Json {
      // The mode is already api and nothing needs repair. The default fake reports the same mode
      // for this tool but with needs_repair true, and there the switch does go through.
      return Json{{"tool", tool}, {"mode", "api"}, {"model", "m"}, {"has_saved_connection", true}, {"needs_repair", false}};
    };
    e.switch_mode = [&switches](std::string_view, std::string_view) -> Json {
      ++switches;
      return Json{{"tool", "codex"}, {"mode", "previous"}, {"provider", "openrouter"}, {"config_path", "/c"},
                  {"backup_path", "/b"}, {"changed", true}};
    };
  };
  CommandLine l = line(Command::switch_mode, "codex");
  l.mode = "api";
  Outcome same = run(l);
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "Codex já está no gateway Zephra. Nada foi alterado.\n");
  l.json = true;
  // The engine's switch was not called, so these details are not its answer, which would have
  // carried mode "previous".
  EXPECT_EQ(parse_json(run(l).out),
            (Json{{"ok", true}, {"details", {{"tool", "codex"}, {"mode", "api"}, {"changed", false}}}}));
  // Checked after both the text and the JSON run, so neither form reached the engine.
  EXPECT_EQ(switches, 0);

  l = line(Command::switch_mode, "codex");
  l.mode = "previous";
  Outcome previous = run(l);
  EXPECT_EQ(previous.out,
            "Codex voltou ao provedor anterior (openrouter).\nConfiguração restaurada em: /c\nCópia de segurança: /b\n");
  // Going back to the previous provider is still a real change from the gateway, so this run calls
  // the engine exactly once.
  EXPECT_EQ(switches, 1);
}

// Standard input that never ends (`yes`, /dev/zero through tr) and counts what
// it handed out.
class EndlessInput : public std::streambuf {
 public:
  // Counts whole chunks as they are made available, so it can exceed what the reader consumed by
  // up to 4095 bytes.
  std::size_t handed = 0;

 protected:
  // The stream calls this when its current chunk is used up. It never returns end of file, so only
  // the reader's own limit can stop the reading.
  int_type underflow() override {
    chunk_.assign(4096, 'L');
    handed += chunk_.size();
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  // A member rather than a local, because the stream keeps pointers into it after underflow
  // returns.
  std::string chunk_;
};

TEST(ReadKey, StandardInputIsReadWholeUpToTheLimitAndALongerOneIsRefused) {
  // The prefix has 8 characters, so the text is exactly KEY_INPUT_LIMIT bytes, the longest that is
  // accepted. One more byte, as in the fourth case, gives the empty text.
  const std::string fits = "zp_test_" + std::string(KEY_INPUT_LIMIT - 8, 'a');
  // The case ending in a line break comes back with it: this function does not trim the key.
  const struct {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"zp_test_abc\n", "zp_test_abc\n"},
      {fits, fits},
      {fits + "a", ""},
      {std::string(3 * KEY_INPUT_LIMIT, 'L'), ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    EXPECT_EQ(read_key_from_stream(in), c.expected) << c.input.size() << " bytes";
  }
}

TEST(ReadKey, AnEndlessInputEndsAtOnceWithBoundedReading) {
  EndlessInput source;
  std::istream in(&source);
  EXPECT_EQ(read_key_from_stream(in), "");
  // Noticing the excess takes 65536 + 1 bytes, which needs 17 chunks of 4096, or 69632 bytes
  // handed out. The bound of 69633 admits that and fails if an eighteenth chunk is requested.
  EXPECT_LE(source.handed, KEY_INPUT_LIMIT + 4096 + 1);
}

}  // namespace
}  // namespace zephra::app
