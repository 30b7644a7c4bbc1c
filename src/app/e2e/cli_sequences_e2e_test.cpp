// The built zephra-ondara, in demo mode, through the sequences a user lives
// over several days: the own account, a hand switch to another provider, back
// to the gateway, a half-edited file, a damaged record, a spoiled catalog.
// Each step checks every text shown and, where the user's own file must come
// back, its bytes.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "app/e2e/app_under_test.h"
#include "app/e2e/child_process.h"
#include "core/json.h"
#include "testing/test_env.h"

namespace zephra::e2e {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

constexpr const char* KEY = "zp_test_e2e_SequenceSecret4";

// The user's own files: on the account (own key or model), and on another
// provider (OpenRouter) by hand.
const std::string kCodexOwn = "# mine\nmodel = \"o3\"\n\n[tui]\nnotifications = true\n# theme = \"dark\"\n";
const std::string kCodexOpenRouter =
    "# mine\nmodel = \"qwen/qwen3-coder\"\nmodel_provider = \"openrouter\"\n\n[tui]\nnotifications = true\n"
    "# theme = \"dark\"\n\n[model_providers.openrouter]\nname = \"OpenRouter\"\n"
    "base_url = \"https://openrouter.ai/api/v1\"\nenv_key = \"OPENROUTER_API_KEY\"\n";
// The account values come back into the OpenRouter file's layout: the user's
// own provider table stays.
const std::string kCodexOwnBesideOpenRouter =
    "# mine\nmodel = \"o3\"\n\n[tui]\nnotifications = true\n# theme = \"dark\"\n\n[model_providers.openrouter]\n"
    "name = \"OpenRouter\"\nbase_url = \"https://openrouter.ai/api/v1\"\nenv_key = \"OPENROUTER_API_KEY\"\n";
const std::string kClaudeOwn =
    "{\n  \"env\": {\n    \"KEEP\": \"1\",\n    \"ANTHROPIC_API_KEY\": \"sk-ant-own\"\n  },\n  \"model\": \"opus\"\n}\n";
const std::string kClaudeOpenRouter =
    "{\n  \"env\": {\n    \"KEEP\": \"1\",\n    \"ANTHROPIC_BASE_URL\": \"https://openrouter.ai/api\",\n"
    "    \"ANTHROPIC_AUTH_TOKEN\": \"sk-or-v1-own\"\n  },\n  \"model\": \"anthropic/claude-sonnet-4\"\n}\n";

struct Sandboxed {
  const Sandbox& sandbox;
  fs::path file;  // the tool's configuration
};
using Action = std::function<void(const Sandboxed&)>;

// One command of a sequence, or a hand edit made before it.
struct Step {
  Action before;                  // a hand edit or damage; may be empty
  std::vector<std::string> args;  // after "--demo --sandbox DIR"; empty: no command
  int status = 0;
  std::string out;                  // exact, after normalise()
  std::string err;                  // exact, after normalise()
  std::optional<std::string> file;  // the file's exact bytes afterwards, when they must be kept
};

struct Sequence {
  const char* name;
  const char* tool;
  std::string start;  // the file before the first step ("" = no file)
  std::vector<Step> steps;
};

// Paths and times differ between runs: the sandbox becomes "S", a backup's
// nanoseconds "N", a duration "N ms".
std::string normalise(std::string text, const fs::path& root) {
  const std::string prefix = root.string();
  for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "S");
  text = std::regex_replace(text, std::regex(R"(\.bak-zephra-[0-9]+)"), ".bak-zephra-N");
  return std::regex_replace(text, std::regex(R"([0-9]+ ms)"), "N ms");
}

Action write_file(std::string bytes) {
  return [bytes](const Sandboxed& s) { write_bytes(s.file, bytes); };
}
// The user deletes one line of the file by hand.
Action delete_line_with(std::string part) {
  return [part](const Sandboxed& s) {
    std::string text = read_bytes(s.file);
    const auto at = text.find(part);
    ASSERT_NE(at, std::string::npos) << part;
    const auto begin = text.rfind('\n', at) + 1;
    text.erase(begin, text.find('\n', at) + 1 - begin);
    // A JSON member that was last leaves a comma behind it.
    text = std::regex_replace(text, std::regex(",\n(\\s*)\\}"), "\n$1}");
    write_bytes(s.file, text);
  };
}
Action damage_record(const char* tool) {
  return [tool](const Sandboxed& s) {
    write_bytes(s.sandbox.records() / (std::string(tool) + ".json"), "{\"version\": 1, \"protected\": \"QUJDRA==\"}");
  };
}
// A required member of the first catalog entry spoiled the way older
// versions wrote it: the real Codex refuses the whole catalog.
Action spoil_catalog() {
  return [](const Sandboxed& s) {
    const fs::path catalog = s.file.parent_path() / "zephra-models.json";
    Json parsed = parse_json(read_bytes(catalog));
    parsed["models"][0]["truncation_policy"] = nullptr;
    write_bytes(catalog, json_text(parsed));
  };
}

Step connect(const char* tool, std::string out, std::string err = "") {
  const std::string model = std::string(tool) == "codex" ? "gpt-6-astra[1m]" : "claude-sonnet-5[1m]";
  return Step{{}, {"connect", tool, "--model", model}, 0, std::move(out), std::move(err), std::nullopt};
}

std::string config_of(const char* tool) {
  return std::string(tool) == "codex" ? "S/home/.codex/config.toml" : "S/home/.claude/settings.json";
}
std::string name_of(const char* tool) { return std::string(tool) == "codex" ? "Codex" : "Claude Code CLI"; }
std::string model_of(const char* tool) {
  return std::string(tool) == "codex" ? "GPT 6 Astra (gpt-6-astra[1m])" : "Claude Sonnet 5 (claude-sonnet-5[1m])";
}

std::string connected(const char* tool, bool from_other = false) {
  std::string text = name_of(tool) + " conectado ao gateway com " + model_of(tool) + ".\nConfiguração gravada em: " +
                     config_of(tool) + "\nCópia de segurança: " + config_of(tool) + ".bak-zephra-N\n";
  if (from_other) text += "Para voltar ao provedor anterior: zephra-ondara switch " + std::string(tool) + " previous\n";
  return text;
}
std::string replace_warning(const char* tool, const char* provider) {
  return "Aviso: O " + name_of(tool) + " usa " + provider + "; ele será substituído. Você poderá voltar a ele.\n";
}
std::string to_account_text(const char* tool) {
  return name_of(tool) + " voltou para a conta própria.\nConfiguração restaurada em: " + config_of(tool) +
         "\nCópia de segurança: " + config_of(tool) + ".bak-zephra-N\n";
}
std::string to_previous_text(const char* tool, const char* provider) {
  return name_of(tool) + " voltou ao provedor anterior (" + provider + ").\nConfiguração restaurada em: " +
         config_of(tool) + "\nCópia de segurança: " + config_of(tool) + ".bak-zephra-N\n";
}
std::string ours_removed(const char* tool) {
  return std::string(tool) == "codex"
             ? "model, model_provider, model_catalog_json e [model_providers.zephra]"
             : "env.ANTHROPIC_BASE_URL, env.ANTHROPIC_AUTH_TOKEN, env.ANTHROPIC_API_KEY, env.ANTHROPIC_MODEL, "
               "env.ANTHROPIC_DEFAULT_OPUS_MODEL, env.ANTHROPIC_DEFAULT_SONNET_MODEL, "
               "env.ANTHROPIC_DEFAULT_HAIKU_MODEL, env.CLAUDE_CODE_SUBAGENT_MODEL e model";
}

Step account(const char* tool, std::optional<std::string> file, std::string err = "") {
  return Step{{}, {"switch", tool, "account"}, 0, to_account_text(tool), std::move(err), std::move(file)};
}
Step previous(const char* tool, const char* provider, std::optional<std::string> file) {
  return Step{{}, {"switch", tool, "previous"}, 0, to_previous_text(tool, provider), "", std::move(file)};
}

// The sequences of both command-line tools that differ only in their files.
std::vector<Sequence> sequences_for(const char* tool) {
  const bool codex = std::string(tool) == "codex";
  const std::string own = codex ? kCodexOwn : kClaudeOwn;
  const std::string other = codex ? kCodexOpenRouter : kClaudeOpenRouter;
  const std::string own_beside_other = codex ? kCodexOwnBesideOpenRouter : kClaudeOwn;
  const char* provider = codex ? "openrouter" : "openrouter.ai";
  const std::string row_prefix = codex ? "Codex            " : "Claude Code CLI  ";
  const std::string model_row = codex ? " · modelo GPT 6 Astra (gpt-6-astra[1m])"
                                      : " · modelo Claude Sonnet 5 (claude-sonnet-5[1m])";
  return {
      {"two memories: the account values survive a stay on another provider", tool, own,
       {
           connect(tool, connected(tool)),
           account(tool, own),
           // Days later the user moves to OpenRouter by hand, then back to the gateway.
           {write_file(other), {}, 0, "", "", std::nullopt},
           connect(tool, connected(tool, true), replace_warning(tool, provider)),
           account(tool, own_beside_other),
           previous(tool, provider, other),
           // On the previous provider the account return is refused and nothing changes.
           {{}, {"switch", tool, "account"}, 1, "",
            codex ? "Outro provedor está ativo no Codex. Ele foi preservado. Desative essa conexão antes de voltar à "
                    "conta.\n"
                  : "Outro provedor está ativo no Claude terminal. Ele foi preservado. Desative essa conexão antes "
                    "de voltar à conta.\n",
            other},
           connect(tool, connected(tool, true), replace_warning(tool, provider)),
           account(tool, own_beside_other),
       }},
      {"two memories: first connected from another provider", tool, other,
       {
           connect(tool, connected(tool, true), replace_warning(tool, provider)),
           account(tool,
                   codex ? "# mine\n\n[tui]\nnotifications = true\n# theme = \"dark\"\n\n[model_providers.openrouter]\n"
                           "name = \"OpenRouter\"\nbase_url = \"https://openrouter.ai/api/v1\"\nenv_key = "
                           "\"OPENROUTER_API_KEY\"\n"
                         : "{\n  \"env\": {\n    \"KEEP\": \"1\"\n  }\n}\n",
                   "Aviso: Antes da primeira conexão, o " + name_of(tool) + " usava outro provedor (" + provider +
                       "), e os valores da conta própria nunca foram guardados: só as configurações do gateway "
                       "foram removidas (" +
                       ours_removed(tool) + "), e ele passa a usar o login da própria conta. As configurações de " +
                       provider +
                       ", o provedor anterior, continuam guardadas: para voltar a elas, escolha voltar ao provedor "
                       "anterior.\n"),
           {{}, {"status", tool}, 0, row_prefix + "conta própria · conexão salva · provedor anterior: " + provider + "\n",
            "", std::nullopt},
           previous(tool, provider, other),
       }},
      {"gateway values are never captured: only the base URL deleted by hand", tool, own,
       {
           connect(tool, connected(tool)),
           {delete_line_with(codex ? "model_provider = \"zephra\"" : "\"ANTHROPIC_BASE_URL\""), {"status", tool}, 0,
            row_prefix + "conta própria" + model_row + " · conexão salva\n", "", std::nullopt},
           connect(tool, connected(tool)),
           account(tool, own),
       }},
      {"previous survives account → api", tool, other,
       {
           connect(tool, connected(tool, true), replace_warning(tool, provider)),
           {{}, {"switch", tool, "account"}, 0, to_account_text(tool), "", std::nullopt},
           {{}, {"switch", tool, "api"}, 0,
            name_of(tool) + " voltou ao gateway com " + model_of(tool) + ".\nConfiguração gravada em: " +
                config_of(tool) + "\nCópia de segurança: " + config_of(tool) + ".bak-zephra-N\n",
            "", std::nullopt},
           {{}, {"status", tool}, 0, row_prefix + "gateway Zephra" + model_row + " · provedor anterior: " + provider + "\n",
            "", std::nullopt},
           previous(tool, provider, other),
       }},
      {"no previous provider: the text says why, and nothing changes", tool, own,
       {
           connect(tool, connected(tool)),
           {{}, {"switch", tool, "previous"}, 1, "",
            "Não há provedor anterior guardado para o " + name_of(tool) +
                ": nenhuma conexão dele partiu de outro provedor. Nada foi alterado.\n",
            std::nullopt},
       }},
  };
}

std::vector<Sequence> all_sequences() {
  std::vector<Sequence> all = sequences_for("codex");
  for (auto& s : sequences_for("claude-code")) all.push_back(std::move(s));
  const std::string leftover_profile =
      "\n[profiles.zephra]\nmodel = \"gpt-6-astra[1m]\"\nmodel_provider = \"zephra\"\n";
  all.push_back(
      {"a damaged record and a leftover retired profile: only what is ours goes", "codex", kCodexOwn + leftover_profile,
       {
           {damage_record("codex"), {"status", "codex"}, 0,
            "Codex            conta própria · modelo o3 · precisa de reparo\n", "", std::nullopt},
           {{}, {"switch", "codex", "account"}, 0, to_account_text("codex"),
            "Aviso: O registro protegido desta conexão estava ilegível e não havia chave Zephra no arquivo para "
            "refazê-lo: só as configurações do gateway foram removidas ([profiles.zephra]); o resto do arquivo foi "
            "preservado. O registro antigo também foi preservado.\n",
            kCodexOwn},
       }});
  all.push_back(
      {"a damaged record on the gateway without a backup on the account", "claude-code", "",
       {
           connect("claude-code", connected("claude-code")),
           {damage_record("claude-code"), {"switch", "claude-code", "account"}, 0, to_account_text("claude-code"),
            "Aviso: O registro protegido desta conexão estava ilegível e foi refeito. Não havia backup do arquivo na "
            "conta própria: só as configurações do gateway foram removidas (" +
                ours_removed("claude-code") +
                "); o resto do arquivo foi preservado. O registro antigo foi guardado como cópia ao lado do novo.\n",
            "{}\n"},
       }});
  all.push_back(
      {"a user's comment above a key of ours stays when the key goes", "codex",
       "# openrouter since monday\nmodel_provider = \"openrouter\"\n# the coder model\nmodel = \"qwen/qwen3-coder\"\n",
       {
           connect("codex", connected("codex", true), replace_warning("codex", "openrouter")),
           {{}, {"switch", "codex", "account"}, 0, to_account_text("codex"),
            "Aviso: Antes da primeira conexão, o Codex usava outro provedor (openrouter), e os valores da conta "
            "própria nunca foram guardados: só as configurações do gateway foram removidas (" +
                ours_removed("codex") +
                "), e ele passa a usar o login da própria conta. As configurações de openrouter, o provedor "
                "anterior, continuam guardadas: para voltar a elas, escolha voltar ao provedor anterior.\n",
            "# openrouter since monday\n# the coder model\n"},
       }});
  all.push_back(
      {"test agrees with status: a catalog Codex would refuse", "codex", kCodexOwn,
       {
           connect("codex", connected("codex")),
           {spoil_catalog(), {"status", "codex"}, 0,
            "Codex            gateway Zephra · modelo GPT 6 Astra (gpt-6-astra[1m]) · precisa de reparo\n", "",
            std::nullopt},
           {{}, {"test", "codex"}, 1, "",
            "O Codex precisa de reparo: o catálogo de modelos S/home/.codex/zephra-models.json falta ou seria "
            "recusado pelo Codex. O teste não foi feito e nada foi enviado; conecte-o de novo ao gateway para refazer "
            "a configuração.\n",
            std::nullopt},
           {{}, {"switch", "codex", "api"}, 0,
            "Codex voltou ao gateway com GPT 6 Astra (gpt-6-astra[1m]).\nConfiguração gravada em: "
            "S/home/.codex/config.toml\nCópia de segurança: S/home/.codex/config.toml.bak-zephra-N\n",
            "", std::nullopt},
           {{}, {"test", "codex"}, 0,
            "Codex respondeu pelo gateway com o modelo GPT 6 Astra (gpt-6-astra[1m]).\nPrimeiro evento em N ms; "
            "resposta completa em N ms.\nEndereço: https://127.0.0.1:N/v1 (API responses)\n",
            "", std::nullopt},
       }});
  return all;
}

class CliSequences : public ::testing::TestWithParam<Sequence> {
 protected:
  Finished run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox", sandbox_.root().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Finished f = run_to_end(argv, environment_with({{"ZEPHRA_KEY", KEY}, {"DISPLAY", std::nullopt}}), "",
                            std::chrono::seconds(60));
    for (const std::string* stream : {&f.out, &f.err}) EXPECT_EQ(stream->find("SequenceSecret4"), std::string::npos);
    f.out = normalise(f.out, sandbox_.root());
    f.err = normalise(f.err, sandbox_.root());
    // The simulator's port changes from run to run.
    f.out = std::regex_replace(f.out, std::regex(R"(127\.0\.0\.1:[0-9]+)"), "127.0.0.1:N");
    return f;
  }
  Sandbox sandbox_;
};

TEST_P(CliSequences, EveryTextAndEveryKeptByte) {
  const Sequence& sequence = GetParam();
  const Sandboxed where{sandbox_, std::string(sequence.tool) == "codex" ? sandbox_.codex_home() / "config.toml"
                                                                         : sandbox_.claude_home() / "settings.json"};
  if (!sequence.start.empty()) write_bytes(where.file, sequence.start);
  int number = 0;
  for (const Step& step : sequence.steps) {
    SCOPED_TRACE("step " + std::to_string(++number) + ": " +
                 (step.args.empty() ? std::string("hand edit") : step.args[0] + " " + step.args[1]));
    if (step.before) step.before(where);
    if (!step.args.empty()) {
      const Finished f = run(step.args);
      EXPECT_EQ(f.status, step.status) << f.out << f.err;
      EXPECT_EQ(f.out, step.out);
      EXPECT_EQ(f.err, step.err);
    }
    if (step.file) EXPECT_EQ(read_bytes(where.file), *step.file);
  }
  // A file left off the gateway holds no key of ours.
  if (fs::exists(where.file) && run({"status", sequence.tool}).out.find("gateway Zephra") == std::string::npos) {
    EXPECT_EQ(read_bytes(where.file).find("zp_test_"), std::string::npos) << "our key stayed off the gateway";
  }
}

std::string test_name(const ::testing::TestParamInfo<Sequence>& info) {
  std::string name = std::to_string(info.index) + "_" + info.param.tool;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealLife, CliSequences, ::testing::ValuesIn(all_sequences()), test_name);

}  // namespace
}  // namespace zephra::e2e
