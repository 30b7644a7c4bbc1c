#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "core/constants.h"
#include "core/vocabulary.h"

namespace zephra::app {
namespace {

constexpr const char* FOOTER =
    "\nA chave de acesso vem da variável de ambiente ZEPHRA_KEY ou da entrada padrão, nunca da linha\n"
    "de comando. Saída: 0 sucesso, 1 falha da operação, 2 uso incorreto.\n";

void portuguese_labels(CLI::App& app) {
  auto formatter = std::make_shared<CLI::Formatter>();
  const std::pair<const char*, const char*> labels[] = {
      {"Usage", "Uso"},         {"OPTIONS", "OPÇÕES"},      {"SUBCOMMAND", "COMANDO"},
      {"SUBCOMMANDS", "COMANDOS"}, {"Options", "Opções"},   {"Subcommands", "Comandos"},
      {"Positionals", "Argumentos"}, {"REQUIRED", "OBRIGATÓRIO"}, {"TEXT", "TEXTO"},
      {"Needs", "Exige"},       {"Excludes", "Exclui"},     {"Env", "Variável"}};
  for (const auto& [key, value] : labels) formatter->label(key, value);
  formatter->column_width(34);
  app.formatter(formatter);
}

// CLI11's own messages quote the offending argument; an argument may be a key
// typed in the wrong place, so only the kind of mistake is said.
std::string usage_error_text(const CLI::ParseError& error) {
  std::string what;
  if (dynamic_cast<const CLI::ExtrasError*>(&error))
    what = "argumentos a mais. A chave nunca vai na linha de comando: use ZEPHRA_KEY ou a entrada padrão.";
  else if (dynamic_cast<const CLI::RequiredError*>(&error))
    what = "falta um argumento ou opção obrigatória.";
  else if (dynamic_cast<const CLI::ValidationError*>(&error) || dynamic_cast<const CLI::ConversionError*>(&error))
    what = "valor não aceito. Ferramentas: claude-desktop, claude-code, codex. Modos: api, account.";
  else if (dynamic_cast<const CLI::RequiresError*>(&error))
    what = "--sandbox, --gateway, --legacy-gateway e --ca só valem com --demo.";
  else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
    what = "uma opção recebeu valores de menos ou de mais.";
  else
    what = "uso incorreto.";
  return "zephra-ondara: " + what + "\nVeja: zephra-ondara --help\n";
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  std::vector<std::string> tools(SUPPORTED_TOOLS.begin(), SUPPORTED_TOOLS.end());

  CLI::App app{"Conecta Claude Desktop, Claude Code CLI e Codex ao gateway Zephra Ondara.\n"
               "Sem comando, abre a janela.",
               "zephra-ondara"};
  portuguese_labels(app);
  app.footer(FOOTER);
  app.set_help_flag("-h,--help", "Mostra esta ajuda");
  app.set_version_flag("--version", std::string(ZEPHRA_VERSION), "Mostra a versão");
  app.require_subcommand(0, 1);

  auto* demo = app.add_flag("--demo", line.demo,
                            "Modo demonstração: gateway simulado neste computador e pastas das ferramentas numa "
                            "pasta de teste");
  app.add_option("--sandbox", line.demo_options.sandbox, "Pasta de teste do modo demonstração (padrão: uma nova "
                                                          "pasta temporária)")
      ->type_name("PASTA")
      ->needs(demo);
  app.add_option("--gateway", line.demo_options.gateway, "Usa um simulador já em execução (https local)")
      ->type_name("URL")
      ->needs(demo);
  app.add_option("--legacy-gateway", line.demo_options.legacy_gateway, "Raiz secundária desse simulador")
      ->type_name("URL")
      ->needs(demo);
  app.add_option("--ca", line.demo_options.ca_file, "Certificado da autoridade desse simulador (PEM)")
      ->type_name("ARQUIVO")
      ->needs(demo);
  app.add_flag("--json", line.json, "Imprime o resultado exato, em JSON");
  app.add_flag("--automation", line.automation, "Aceita uma sessão WebDriver (testes da janela)")->group("");

  auto tool_check = CLI::IsMember(tools);
  auto* status = app.add_subcommand("status", "Mostra o estado de uma ferramenta, ou das três");
  status->add_option("TOOL", line.tool, "claude-desktop, claude-code ou codex")->check(tool_check)->type_name("");
  auto* validate = app.add_subcommand("validate", "Valida a chave e lista os modelos para a ferramenta");
  validate->add_option("TOOL", line.tool, "claude-desktop, claude-code ou codex")
      ->required()
      ->check(tool_check)
      ->type_name("");
  auto* connect = app.add_subcommand("connect", "Conecta a ferramenta ao gateway com o modelo escolhido");
  connect->add_option("TOOL", line.tool, "claude-desktop, claude-code ou codex")
      ->required()
      ->check(tool_check)
      ->type_name("");
  connect->add_option("--model", line.model, "Identificador do modelo (veja: validate)")
      ->required()
      ->type_name("ID");
  auto* switcher = app.add_subcommand("switch", "Alterna a ferramenta entre o gateway (api) e a conta (account)");
  switcher->add_option("TOOL", line.tool, "claude-desktop, claude-code ou codex")
      ->required()
      ->check(tool_check)
      ->type_name("");
  switcher->add_option("MODE", line.mode, "api ou account")
      ->required()
      ->check(CLI::IsMember({"api", "account"}))
      ->type_name("");
  for (auto* sub : {status, validate, connect, switcher}) {
    sub->fallthrough();  // global options (--json, --demo...) may follow the command
    sub->footer(FOOTER);
  }

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    parsed.out = app.help();
    return parsed;
  } catch (const CLI::CallForAllHelp&) {
    parsed.out = app.help("", CLI::AppFormatMode::All);
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.out = std::string(ZEPHRA_VERSION) + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    parsed.exit_code = EXIT_USAGE;
    parsed.err = usage_error_text(error);
    return parsed;
  }

  if (status->parsed())
    line.command = Command::status;
  else if (validate->parsed())
    line.command = Command::validate;
  else if (connect->parsed())
    line.command = Command::connect;
  else if (switcher->parsed())
    line.command = Command::switch_mode;
  if (line.command == Command::window && line.json) {
    parsed.exit_code = EXIT_USAGE;
    parsed.err = "zephra-ondara: --json vale só com um comando (status, validate, connect, switch).\n"
                 "Veja: zephra-ondara --help\n";
    return parsed;
  }
  parsed.run = true;
  return parsed;
}

}  // namespace zephra::app
