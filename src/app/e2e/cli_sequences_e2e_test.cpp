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
// The OpenRouter file given back after a return without account values: that
// return named "openai" where our provider stood and removed the model below
// the user's comment, so the model now comes back after model_provider (the
// values, the comment and every other byte as they were).
const std::string kCodexOpenRouterBack =
    "# mine\nmodel_provider = \"openrouter\"\nmodel = \"qwen/qwen3-coder\"\n\n[tui]\nnotifications = true\n"
    "# theme = \"dark\"\n\n[model_providers.openrouter]\nname = \"OpenRouter\"\n"
    "base_url = \"https://openrouter.ai/api/v1\"\nenv_key = \"OPENROUTER_API_KEY\"\n";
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

// One command of a sequence, run with --json, or a hand edit made before it.
struct Step {
  Action before;                  // a hand edit or damage; may be empty
  std::vector<std::string> args;  // after "--demo --sandbox DIR"; empty: no command
  int status = 0;
  // The answer, exact after normalise(): a success whole; a failure by its
  // "ok", "error" and "code".
  std::string answer;
  std::string warning;              // standard error, white space folded; "" = nothing
  std::optional<std::string> file;  // the file's exact bytes afterwards, when they must be kept
};

struct Sequence {
  const char* name;
  const char* tool;
  std::string start;  // the file before the first step ("" = no file)
  std::vector<Step> steps;
};

// Paths, ports and times differ between runs: the sandbox becomes "S", a
// backup's nanoseconds and a port "N", a duration in ms the text "N".
Json normalise(const Json& value, const std::string& root) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      out[it.key()] = it.key().ends_with("_ms") && it.value().is_number() ? Json("N") : normalise(it.value(), root);
    return out;
  }
  if (!value.is_string()) return value;
  std::string text = value.get<std::string>();
  for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "S");
  text = std::regex_replace(text, std::regex(R"(\.bak-zephra-[0-9]+)"), ".bak-zephra-N");
  return std::regex_replace(text, std::regex(R"(127\.0\.0\.1:[0-9]+)"), "127.0.0.1:N");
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

std::string name_of(const char* tool) { return std::string(tool) == "codex" ? "Codex" : "Claude Code CLI"; }
std::string config_of(const char* tool) {
  return std::string(tool) == "codex" ? "S/home/.codex/config.toml" : "S/home/.claude/settings.json";
}
std::string backup_of(const char* tool) { return "\"" + config_of(tool) + ".bak-zephra-N\""; }

// What a connection answers; `backup`: a file was there before.
std::string connected(const char* tool, bool backup = true, const char* mode = nullptr) {
  const bool codex = std::string(tool) == "codex";
  return std::string(R"({"ok": true, "details": {"ok": true, "tool": ")") + tool +
         R"(", "provider": "zephra", "model": ")" + (codex ? "gpt-6-astra[1m]" : "claude-sonnet-5[1m]") +
         R"(", "models_count": )" + (codex ? "8" : "4") + R"(, "config_path": ")" + config_of(tool) +
         R"(", "backup_path": )" + (backup ? backup_of(tool) : "null") +
         (codex ? R"(, "repaired_legacy_profile": false)" : "") + (mode ? R"(, "mode": ")" + std::string(mode) + "\"" : "") +
         R"(, "model_name": ")" + (codex ? "GPT 6 Astra" : "Claude Sonnet 5") + R"("}})";
}
std::string replace_warning(const char* tool, const char* provider) {
  return "Aviso: O " + name_of(tool) + " usa " + provider + "; ele será substituído. Você poderá voltar a ele.";
}
std::string switched(const char* tool, const char* mode, const std::string& notice = "",
                     const char* provider = nullptr) {
  return std::string(R"({"ok": true, "details": {"tool": ")") + tool + R"(", "mode": ")" + mode + "\"" +
         (provider ? R"(, "provider": ")" + std::string(provider) + "\"" : "") + R"(, "config_path": ")" +
         config_of(tool) + R"(", "backup_path": )" + backup_of(tool) + R"(, "changed": true)" +
         (notice.empty() ? "" : R"(, "notice": )" + Json(notice).dump()) + "}}";
}
std::string refused(const std::string& text, const char* code) {
  return R"({"ok": false, "error": )" + Json(text).dump() + R"(, "code": ")" + code + R"("})";
}
std::string status_of(const char* tool, const char* mode, const char* model, bool saved, bool repair,
                      const char* provider, const char* previous) {
  return std::string(R"({"ok": true, "connection": {"tool": ")") + tool + R"(", "mode": ")" + mode +
         R"(", "model": ")" + model + R"(", "has_saved_connection": )" + (saved ? "true" : "false") +
         R"(, "needs_repair": )" + (repair ? "true" : "false") + R"(, "available": true, "provider": ")" + provider +
         R"(", "previous_provider": )" + (previous ? "\"" + std::string(previous) + "\"" : "null") +
         R"(, "replace_warning": )" +
         // Said before a connection would replace another provider.
         (std::string(mode) == "other"
              ? Json("O " + name_of(tool) + " usa " + provider + "; ele será substituído. Você poderá voltar a ele.").dump()
              : "null") +
         "}}";
}
// What a return without account values removes; a Codex that came from
// another provider keeps model_provider, set to "openai".
std::string ours_removed(const char* tool, bool came_from_other = false) {
  if (std::string(tool) == "codex" && came_from_other) return "model, model_catalog_json e [model_providers.zephra]";
  return std::string(tool) == "codex"
             ? "model, model_provider, model_catalog_json e [model_providers.zephra]"
             : "env.ANTHROPIC_BASE_URL, env.ANTHROPIC_AUTH_TOKEN, env.ANTHROPIC_API_KEY, env.ANTHROPIC_MODEL, "
               "env.ANTHROPIC_DEFAULT_OPUS_MODEL, env.ANTHROPIC_DEFAULT_SONNET_MODEL, "
               "env.ANTHROPIC_DEFAULT_HAIKU_MODEL, env.CLAUDE_CODE_SUBAGENT_MODEL e model";
}
std::string first_from_other_notice(const char* tool, const char* provider) {
  return "Antes da primeira conexão, o " + name_of(tool) + " usava outro provedor (" + provider +
         "), e os valores da conta própria nunca foram guardados: só as configurações do gateway foram removidas (" +
         ours_removed(tool, true) + "), e ele passa a usar o login da própria conta. As configurações de " + provider +
         ", o provedor anterior, continuam guardadas: para voltar a elas, escolha voltar ao provedor anterior.";
}

std::string restored(const char* tool, const char* memory) {
  const std::string file = std::string(tool) == "codex" ? "config.toml" : "settings.json";
  return std::string(R"({"ok": true, "details": {"tool": ")") + tool + R"(", "id": ")" + file +
         R"(.bak-zephra-N", "restored_path": ")" + config_of(tool) + R"(", "backup_path": )" + backup_of(tool) +
         R"(, "changed": true, "recaptured": true, "recaptured_for": ")" + memory + R"("}})";
}

Step connect(const char* tool, bool backup = true, std::string warning = "") {
  const std::string model = std::string(tool) == "codex" ? "gpt-6-astra[1m]" : "claude-sonnet-5[1m]";
  return Step{{}, {"connect", tool, "--model", model}, 0, connected(tool, backup), std::move(warning), std::nullopt};
}
Step account(const char* tool, std::optional<std::string> file, const std::string& notice = "") {
  return Step{{}, {"switch", tool, "account"}, 0, switched(tool, "account", notice), "", std::move(file)};
}
Step previous(const char* tool, const char* provider, std::optional<std::string> file) {
  return Step{{}, {"switch", tool, "previous"}, 0, switched(tool, "previous", "", provider), "", std::move(file)};
}

// The sequences of both command-line tools that differ only in their files.
std::vector<Sequence> sequences_for(const char* tool) {
  const bool codex = std::string(tool) == "codex";
  const std::string own = codex ? kCodexOwn : kClaudeOwn;
  const std::string other = codex ? kCodexOpenRouter : kClaudeOpenRouter;
  const std::string own_beside_other = codex ? kCodexOwnBesideOpenRouter : kClaudeOwn;
  const char* provider = codex ? "openrouter" : "openrouter.ai";
  const char* account_provider = codex ? "openai" : "anthropic";
  const char* model = codex ? "gpt-6-astra[1m]" : "claude-sonnet-5[1m]";
  return {
      {"two memories: the account values survive a stay on another provider", tool, own,
       {
           connect(tool),
           account(tool, own),
           // Days later the user moves to OpenRouter by hand, then back to the gateway.
           {write_file(other), {}, 0, "", "", std::nullopt},
           connect(tool, true, replace_warning(tool, provider)),
           account(tool, own_beside_other),
           previous(tool, provider, other),
           // On the previous provider the account return is refused and nothing changes.
           {{}, {"switch", tool, "account"}, 1,
            refused(codex ? "Outro provedor está ativo no Codex. Ele foi preservado. Desative essa conexão antes de "
                            "voltar à conta."
                          : "Outro provedor está ativo no Claude terminal. Ele foi preservado. Desative essa conexão "
                            "antes de voltar à conta.",
                    "refused"),
            "", other},
           connect(tool, true, replace_warning(tool, provider)),
           account(tool, own_beside_other),
       }},
      {"two memories: first connected from another provider", tool, other,
       {
           connect(tool, true, replace_warning(tool, provider)),
           account(tool,
                   codex ? "# mine\nmodel_provider = \"openai\"\n\n[tui]\nnotifications = true\n# theme = \"dark\"\n\n"
                           "[model_providers.openrouter]\n"
                           "name = \"OpenRouter\"\nbase_url = \"https://openrouter.ai/api/v1\"\nenv_key = "
                           "\"OPENROUTER_API_KEY\"\n"
                         : "{\n  \"env\": {\n    \"KEEP\": \"1\"\n  }\n}\n",
                   first_from_other_notice(tool, provider)),
           {{}, {"status", tool}, 0, status_of(tool, "account", "", true, false, account_provider, provider), "",
            std::nullopt},
           previous(tool, provider, codex ? kCodexOpenRouterBack : other),
       }},
      {"gateway values are never captured: one of our keys deleted by hand", tool, own,
       {
           connect(tool),
           {delete_line_with(codex ? "model_provider = \"zephra\"" : "\"ANTHROPIC_BASE_URL\""), {"status", tool}, 0,
            status_of(tool, "account", model, true, false, account_provider, nullptr), "", std::nullopt},
           connect(tool),
           account(tool, own),
       }},
      {"previous survives account → api", tool, other,
       {
           connect(tool, true, replace_warning(tool, provider)),
           account(tool, std::nullopt, first_from_other_notice(tool, provider)),
           {{}, {"switch", tool, "api"}, 0, connected(tool, true, "api"), "", std::nullopt},
           {{}, {"status", tool}, 0, status_of(tool, "api", model, true, false, "zephra", provider), "", std::nullopt},
           previous(tool, provider, codex ? kCodexOpenRouterBack : other),
       }},
      {"restore says which memory took the restored setup", tool, other,
       {
           connect(tool, true, replace_warning(tool, provider)),
           {{}, {"restore", tool, "{other-backup}"}, 0, restored(tool, "previous"), "", other},
           {{}, {"status", tool}, 0,
            status_of(tool, "other", codex ? "qwen/qwen3-coder" : "anthropic/claude-sonnet-4", true, false, provider,
                      provider),
            "", std::nullopt},
           {write_file(own), {"connect", tool, "--model", model}, 0, connected(tool), "", std::nullopt},
           {{}, {"restore", tool, "{account-backup}"}, 0, restored(tool, "account"), "", own},
           connect(tool),
           account(tool, own),
       }},
      {"switch api with a damaged record changes nothing and says so", tool, own,
       {
           connect(tool),
           account(tool, own),
           {damage_record(tool), {"switch", tool, "api"}, 1,
            refused("…Os arquivos de configuração foram preservados.", "refused"), "", own},
       }},
      {"no previous provider: the text says why, and nothing changes", tool, own,
       {
           connect(tool),
           {{}, {"switch", tool, "previous"}, 1,
            refused("Não há provedor anterior guardado para o " + name_of(tool) +
                        ": nenhuma conexão dele partiu de outro provedor. Nada foi alterado.",
                    "no_previous"),
            "", std::nullopt},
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
            status_of("codex", "account", "o3", false, true, "openai", nullptr), "", std::nullopt},
           account("codex", kCodexOwn,
                   "O registro protegido desta conexão estava ilegível e não havia chave Zephra no arquivo para "
                   "refazê-lo: só as configurações do gateway foram removidas ([profiles.zephra]); o resto do "
                   "arquivo foi preservado. O registro antigo também foi preservado."),
       }});
  all.push_back(
      {"a damaged record on the gateway without a backup on the account", "claude-code", "",
       {
           connect("claude-code", false),
           {damage_record("claude-code"), {"switch", "claude-code", "account"}, 0,
            R"({"ok": true, "details": {"tool": "claude-code", "mode": "account", "config_path": ")" +
                config_of("claude-code") + R"(", "backup_path": )" + backup_of("claude-code") +
                R"(, "changed": true, "notice": )" +
                Json("O registro protegido desta conexão estava ilegível e foi refeito. Não havia backup do arquivo "
                     "na conta própria: só as configurações do gateway foram removidas (" +
                     ours_removed("claude-code") +
                     "); o resto do arquivo foi preservado. O registro antigo foi guardado como cópia ao lado do "
                     "novo.")
                    .dump() +
                "}}",
            "", "{}\n"},
       }});
  all.push_back(
      {"a user's comment above a key of ours stays when the key goes", "codex",
       "# openrouter since monday\nmodel_provider = \"openrouter\"\n# the coder model\nmodel = \"qwen/qwen3-coder\"\n",
       {
           connect("codex", true, replace_warning("codex", "openrouter")),
           account("codex", "# openrouter since monday\nmodel_provider = \"openai\"\n# the coder model\n",
                   first_from_other_notice("codex", "openrouter")),
       }});
  all.push_back(
      {"test agrees with status: a catalog Codex would refuse", "codex", kCodexOwn,
       {
           connect("codex"),
           {spoil_catalog(), {"status", "codex"}, 0,
            status_of("codex", "api", "gpt-6-astra[1m]", true, true, "zephra", nullptr), "", std::nullopt},
           {{}, {"test", "codex"}, 1,
            refused("O Codex precisa de reparo: o catálogo de modelos S/home/.codex/zephra-models.json falta ou seria "
                    "recusado pelo Codex. O teste não foi feito e nada foi enviado; conecte-o de novo ao gateway para "
                    "refazer a configuração.",
                    "refused"),
            "", std::nullopt},
           {{}, {"switch", "codex", "api"}, 0, connected("codex", true, "api"), "", std::nullopt},
           {{}, {"test", "codex"}, 0,
            R"({"ok": true, "test": {"tool": "codex", "wire_api": "responses", "base_url": "https://127.0.0.1:N/v1",
                "model": "gpt-6-astra[1m]", "requested_model": "gpt-6-astra[1m]", "first_event_ms": "N",
                "duration_ms": "N"}})",
            "", std::nullopt},
       }});
  return all;
}

class CliSequences : public ::testing::TestWithParam<Sequence> {
 protected:
  Finished run(std::vector<std::string> args) {
    std::vector<std::string> argv = {app_executable().string(), "--demo", "--sandbox", sandbox_.root().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--json");
    Finished f = run_to_end(argv, environment_with({{"ZEPHRA_KEY", KEY}, {"DISPLAY", std::nullopt}}), "",
                            std::chrono::seconds(60));
    for (const std::string* stream : {&f.out, &f.err}) EXPECT_EQ(stream->find("SequenceSecret4"), std::string::npos);
    return f;
  }
  // What standard error says after the demo's banner (which names the
  // sandbox and the demo keys): the warnings, white space folded.
  static std::string warning_of(const std::string& err) {
    const std::string folded = std::regex_replace(err, std::regex(R"(\s+)"), " ");
    const auto at = folded.find("Aviso:");
    if (at == std::string::npos) return "";
    return std::regex_replace(folded.substr(at), std::regex(R"( $)"), "");
  }
  // "{account-backup}" / "{other-backup}": the newest backup of the tool's
  // configuration on the account / on another provider, as `backups` lists it.
  std::vector<std::string> with_backup_ids(std::vector<std::string> args, const char* tool) {
    for (std::string& arg : args) {
      if (arg != "{account-backup}" && arg != "{other-backup}") continue;
      const std::string mode = arg == "{account-backup}" ? "account" : "other";
      const Json list = parse_json(run({"backups", tool}).out);
      for (const Json& backup : member_or_null(list, "backups"))
        if (member_or_null(backup, "mode") == mode) {
          arg = backup["id"].get<std::string>();
          break;
        }
    }
    return args;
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
      const Finished f = run(with_backup_ids(step.args, sequence.tool));
      EXPECT_EQ(f.status, step.status) << f.out << f.err;
      Json answer = normalise(parse_json(f.out), sandbox_.root().string());
      if (answer.is_object() && answer.value("ok", true) == false) {
        // A failure: its text and code (the rest belongs to the page's layout).
        answer = Json{{"ok", false}, {"error", answer["error"]}, {"code", answer["code"]}};
      }
      Json expected = parse_json(step.answer);
      // A text another part of the program words may be checked by its end ("…" first).
      if (const Json& text = member_or_null(expected, "error"); text.is_string() && text.get<std::string>().starts_with("…")) {
        const std::string end = text.get<std::string>().substr(std::string("…").size());
        const std::string got = answer.value("error", "");
        EXPECT_TRUE(got.ends_with(end)) << got;
        expected["error"] = got;
      }
      EXPECT_EQ(answer, expected) << answer.dump(2);
      EXPECT_EQ(warning_of(f.err), step.warning);
    }
    if (step.file) EXPECT_EQ(read_bytes(where.file), *step.file);
  }
  // A file left off the gateway holds no key of ours.
  const Json status = parse_json(run({"status", sequence.tool}).out);
  if (fs::exists(where.file) && member_or_null(member_or_null(status, "connection"), "mode") != "api") {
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
