/*
 * Turns the program's arguments into a ParsedCommandLine: either a command to run, or prepared
 * text and an exit code. parse_command_line binds a CLI11 parser directly to the result's fields;
 * CLI11 throws for help, version and misuse, and the catch blocks fill `out`, `err` and
 * `exit_code` instead of printing. Help pages are built from the tables here by help_text,
 * help_rows and wrap_text. Refusals pass through usage_error_text, with named_value deciding how a
 * mistyped word may appear. Commands and options are declared both in the help tables and in the
 * parser, so a change to one needs the other.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include <unistd.h>

#ifndef _WIN32
#include <sys/ioctl.h>
#endif

#include "app/bridge.h"

#include "core/constants.h"
#include "core/json.h"
#include "core/text.h"
#include "core/vocabulary.h"

namespace zephra::app {
namespace {

// Closes both the general help page and the page of each command. The exit codes are spelled out
// by hand, so the 2 has to stay equal to EXIT_USAGE.
constexpr const char* KEY_AND_EXIT =
    "A chave de acesso vem da variável de ambiente ZEPHRA_KEY ou da entrada padrão, nunca da linha de "
    "comando. Saída: 0 sucesso, 1 falha da operação, 2 uso incorreto.";

// The window's order: Claude Desktop, Claude Code CLI, Codex.
constexpr const char* TOOLS_TEXT = "claude-desktop, claude-code ou codex";
// Shown to the user only. The words themselves are accepted by the one_of check on MODE and
// translated by canonical_mode, so a new word has to be added in all three places.
constexpr const char* MODES_TEXT = "api (ou gateway), account (ou conta), previous (ou anterior)";

// The help, ours rather than the parser's: Portuguese throughout, the
// program's name in every usage line, columns that line up, and every line
// cut at word boundaries to the width.
struct HelpRow {
  // Both pointers refer to string literals, so rows can be copied freely and own nothing.
  const char* left;
  const char* right;
};

struct CommandHelp {
  const char* name;  // "" for the program itself
  // Used twice: after the program's name in the command's own page, and as the left column of the
  // command list in the general page.
  const char* usage;
  const char* about;
  std::vector<HelpRow> arguments;
  std::vector<HelpRow> options;
};

const std::vector<HelpRow>& global_options() {
  static const std::vector<HelpRow> rows = {
      {"-h, --help", "Mostra esta ajuda"},
      {"--version", "Mostra a versão"},
      {"--json", "Imprime o resultado exato, em JSON"},
      {"--demo", "Modo demonstração: gateway simulado neste computador e pastas das ferramentas numa pasta de "
                 "teste"},
      {"--sandbox PASTA", "Pasta de teste do modo demonstração (padrão: uma nova pasta temporária)"},
      {"--gateway URL", "Usa um simulador já em execução (https local; só com --demo)"},
      {"--legacy-gateway URL", "Raiz secundária desse simulador"},
      {"--ca ARQUIVO", "Certificado da autoridade desse simulador (PEM)"},
  };
  return rows;
}

const std::vector<CommandHelp>& command_helps() {
  // Copied into the table when the static is first initialised; later calls return the same table.
  const HelpRow tool = {"FERRAMENTA", "claude-desktop, claude-code ou codex"};
  static const std::vector<CommandHelp> helps = {
      {"status", "status [FERRAMENTA]",
       "Mostra o estado de uma ferramenta, ou das três: gateway, conta própria ou outro provedor.",
       {{"FERRAMENTA", "claude-desktop, claude-code ou codex (sem ela: as três)"}},
       {}},
      {"validate", "validate FERRAMENTA", "Valida a chave e lista os modelos para a ferramenta.", {tool}, {}},
      {"connect", "connect FERRAMENTA --model ID",
       "Conecta a ferramenta ao gateway com o modelo escolhido e faz o mesmo teste curto da janela. Sem "
       "--model, lista os modelos que a chave libera.",
       {tool},
       {{"--model ID", "Identificador do modelo (veja: zephra-ondara validate FERRAMENTA)"}}},
      {"switch", "switch FERRAMENTA MODO",
       "Alterna a ferramenta entre o gateway (api), a conta (account) e o provedor anterior (previous).",
       {tool, {"MODO", "api (ou gateway), account (ou conta), previous (ou anterior)"}},
       {}},
      {"test", "test FERRAMENTA",
       "Testa a ferramenta como ela está configurada: uma resposta curta do modelo pelo gateway.", {tool}, {}},
      {"backups", "backups FERRAMENTA", "Lista as cópias de segurança dos arquivos da ferramenta, com um ID curto.",
       {tool},
       {}},
      {"restore", "restore FERRAMENTA ID",
       "Restaura uma cópia de segurança (o arquivo atual ganha uma cópia antes).",
       {tool, {"ID", "O ID curto mostrado por: zephra-ondara backups FERRAMENTA (ou o nome completo da cópia)"}},
       {}},
  };
  return helps;
}

// Two columns: `left` in a column of `column` characters, `right` cut to the
// width beside it (under it when `left` is longer than the column).
void help_rows(std::string& out, const std::vector<HelpRow>& rows, std::size_t column, std::size_t width) {
  for (const auto& row : rows) {
    const std::string left = std::string("  ") + row.left;
    std::string lead = left;
    // At least two spaces must separate the columns. With a column of 26, "  --legacy-gateway URL"
    // takes 22 and stays beside its text, while "  connect FERRAMENTA --model ID" takes 31 and
    // gets a line of its own. An emptied `lead` also keeps the subtraction below from going under
    // zero.
    if (display_columns(left) + 2 > column) {
      out += left + "\n";
      lead.clear();
    }
    lead += std::string(column - display_columns(lead), ' ');
    // When `lead` is only padding, wrap_text does not cut inside it, because it never breaks
    // before the first word.
    out += wrap_text(lead + row.right, width, column) + "\n";
  }
}

std::string help_text(std::string_view command, std::size_t width) {
  constexpr std::size_t column = 26;
  std::string out;
  for (const auto& help : command_helps()) {
    // Compares contents, since `command` is a string_view. An empty name, or one missing from the
    // table, matches no entry and falls through to the general page.
    if (help.name != command) continue;
    out += wrap_text(std::string("Uso: zephra-ondara ") + help.usage + " [OPÇÕES]", width, 4) + "\n\n";
    out += wrap_text(help.about, width, 0) + "\n\n";
    out += "Argumentos:\n";
    help_rows(out, help.arguments, column, width);
    out += "\nOpções:\n";
    help_rows(out, help.options, column, width);
    help_rows(out, global_options(), column, width);
    out += "\n" + wrap_text(KEY_AND_EXIT, width, 0) + "\n";
    return out;
  }
  out += "Uso: zephra-ondara [OPÇÕES] [COMANDO]\n\n";
  out += wrap_text("Conecta Claude Desktop, Claude Code CLI e Codex ao gateway Zephra Ondara. Sem comando, abre a "
                   "janela.",
                   width, 0) +
         "\n\nComandos:\n";
  // The general list reuses each command's usage and description as a row, so it cannot drift from
  // the command pages.
  std::vector<HelpRow> commands;
  for (const auto& help : command_helps()) commands.push_back({help.usage, help.about});
  help_rows(out, commands, column, width);
  out += "\n" + wrap_text("FERRAMENTA: claude-desktop, claude-code ou codex. Ajuda de um comando: zephra-ondara "
                          "COMANDO --help",
                          width, 0) +
         "\n\nOpções:\n";
  help_rows(out, global_options(), column, width);
  out += "\n" + wrap_text(KEY_AND_EXIT, width, 0) + "\n";
  out += "\nExemplos:\n"
         "  zephra-ondara status\n"
         "  ZEPHRA_KEY=zp_live_... zephra-ondara connect codex --model 'gpt-6-astra[1m]'\n"
         "  zephra-ondara backups claude-code\n"
         "  zephra-ondara restore claude-code ID\n";
  return out;
}

void portuguese_labels(CLI::App& app) {
  auto formatter = std::make_shared<CLI::Formatter>();
  const std::pair<const char*, const char*> labels[] = {{"Usage", "Uso"},
                                                        {"OPTIONS", "OPÇÕES"},
                                                        {"SUBCOMMAND", "COMANDO"},
                                                        {"SUBCOMMANDS", "COMANDOS"},
                                                        {"Options", "Opções"},
                                                        {"Subcommands", "Comandos"},
                                                        {"Positionals", "Argumentos"},
                                                        {"REQUIRED", "OBRIGATÓRIO"},
                                                        {"TEXT", "TEXTO"},
                                                        {"Needs", "Exige"},
                                                        {"Excludes", "Exclui"},
                                                        {"Env", "Variável"}};
  // The keys are the English words CLI11's formatter looks up, so they must match its spelling and
  // case exactly; a word with no entry stays in English.
  for (const auto& [key, value] : labels) formatter->label(key, value);
  formatter->column_width(34);
  app.formatter(formatter);
}

// An argument typed in the wrong place may be the access key: such a value is
// never repeated, only said to look like one.
bool looks_like_key(std::string_view value) {
  // The marks are searched anywhere, so "--key=zp_abc" is caught as well. The limit counts bytes:
  // 48 are still quoted, 49 are not. The test leans towards hiding, and even "task-1" counts
  // because it contains "sk-".
  return value.find("zp_") != std::string_view::npos || value.find("sk-") != std::string_view::npos ||
         value.size() > 48;
}

std::string named_value(std::string_view value) {
  if (looks_like_key(value))
    return "um valor que parece uma chave de acesso (ela nunca vai na linha de comando: use "
           "ZEPHRA_KEY ou a entrada padrão)";
  return "\"" + terminal_safe(value) + "\"";
}

// `unknown`: "ferramenta desconhecida", "modo desconhecido".
CLI::Validator one_of(std::vector<std::string> accepted, std::string unknown, std::string list) {
  return CLI::Validator(
      [accepted = std::move(accepted), unknown = std::move(unknown),
       list = std::move(list)](std::string& value) {
        // CLI11 takes an empty string as acceptance and anything else as the error message. The
        // match is exact, including case.
        if (std::find(accepted.begin(), accepted.end(), value) != accepted.end()) return std::string();
        return unknown + ": " + named_value(value) + ". Use " + list + ".";
      },
      "");
}

// CLI11's messages are English and quote what they refuse; ours are
// Portuguese and name the wrong value or the missing option (never a key).
std::string usage_error_text(const CLI::ParseError& error) {
  std::string what;
  const std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // "The following argument(s) were not expected: a b"
    std::string listed =
        message.substr(message.find(':') == std::string::npos ? message.size() : message.find(':') + 1);
    std::string names;
    std::size_t start = 0;
    // Splits the list on runs of spaces and judges each word by itself, so one that looks like a
    // key is hidden while its neighbours are still named. An argument that itself contained spaces
    // comes out as several words.
    while ((start = listed.find_first_not_of(' ', start)) != std::string::npos) {
      const auto end = listed.find(' ', start);
      const std::string word =
          listed.substr(start, end == std::string::npos ? std::string::npos : end - start);
      names += (names.empty() ? "" : ", ") + named_value(word);
      if (end == std::string::npos) break;
      start = end;
    }
    what = "argumento(s) não esperado(s): " + names + ".";
  } else if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    // "TOOL is required", "--model is required", "A subcommand is required"...
    const auto cut = message.find(" is required");
    std::string name = cut == std::string::npos ? std::string() : message.substr(0, cut);
    // A real option or argument name has no space, so "A subcommand" is dropped here and gets the
    // general sentence.
    if (name.find(' ') != std::string::npos) name.clear();
    // These are the names given to add_option in parse_command_line; renaming one there without
    // changing it here loses its specific message.
    if (name == "TOOL")
      what = "falta a ferramenta (" + std::string(TOOLS_TEXT) + ").";
    else if (name == "MODE")
      what = "falta o modo (" + std::string(MODES_TEXT) + ").";
    else if (name == "ID")
      what = "falta a identificação da cópia (veja: zephra-ondara backups FERRAMENTA).";
    else if (!name.empty())
      what = "falta a opção obrigatória " + terminal_safe(name) + ".";
    else
      what = "falta um argumento ou opção obrigatória.";
  } else if (dynamic_cast<const CLI::ValidationError*>(&error) ||
             dynamic_cast<const CLI::ConversionError*>(&error)) {
    // "TOOL: <our own text>"
    const auto colon = message.find(": ");
    // Cuts at the first ": " only, because our own text has one too: 'TOOL: ferramenta
    // desconhecida: "x". Use ...' becomes 'ferramenta desconhecida: "x". Use ...'.
    what = colon == std::string::npos ? "valor não aceito." : message.substr(colon + 2);
  } else if (dynamic_cast<const CLI::RequiresError*>(&error)) {
    // One sentence covers this error because the only needs() relations declared are those four
    // options on --demo.
    what = "--sandbox, --gateway, --legacy-gateway e --ca só valem com --demo.";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    const auto space = message.find(' ');
    std::string name = space == std::string::npos ? std::string() : message.substr(0, space);
    // The first word of the message may carry a colon, as in "--model:". Only a word starting with
    // "-" is named; a positional's internal name, such as TOOL, would mean nothing to the user.
    if (name.ends_with(":")) name.pop_back();
    what = name.starts_with("-") ? "a opção " + terminal_safe(name) + " recebeu valores de menos ou de mais."
                                 : "uma opção recebeu valores de menos ou de mais.";
  } else {
    what = "uso incorreto.";
  }
  return what;
}

void append_escaped(std::string& out, const char* format, unsigned value) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // A stray continuation byte, a sequence cut off by the end of the text and an invalid one all
    // land here. Only one byte is escaped before trying again, so in C3 41 the C3 becomes "\xc3"
    // and the "A" survives.
    if (length == 0 || i + length > text.size() || !is_valid_utf8(text.substr(i, length))) {
      append_escaped(out, "\\x%02x", lead);
      ++i;
      continue;
    }
    unsigned code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // Newline and tab are below 0x20 and are escaped too, so text of several lines must be split
    // before it is passed in.
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    const bool bidi = code == 0x061C || code == 0x200E || code == 0x200F ||
                      (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    if (control && code < 0x100)
      append_escaped(out, "\\x%02x", code);
    else if (control || bidi)
      append_escaped(out, "\\u%04x", code);
    else
      out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::size_t display_columns(std::string_view text) {
  std::size_t columns = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "ção" has five bytes and
  // gives 3.
  for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
  return columns;
}

std::string wrap_text(std::string_view text, std::size_t width, std::size_t indent) {
  // Spaces inside a line stay as they are (columns of a table); a line is cut
  // only at its last space that still fits, and that space goes.
  std::string out;
  std::string line(text);
  // Each pass moves at least one word out of `line`, which is what ends the loop. When `indent` is
  // `width` or more, every continuation line carries a single word and still exceeds the width.
  while (display_columns(line) > width) {
    std::size_t cut = std::string::npos, columns = 0;
    const std::size_t first_word = line.find_first_not_of(' ');
    // `columns` counts what stands before position i, so a space right after a full line still
    // qualifies. With width 7, "aaa bbb ccc" is cut at the second space and leaves "aaa bbb",
    // exactly 7 columns.
    for (std::size_t i = 0; i < line.size() && columns <= width; ++i) {
      // Spaces before the first word are never a cut. Otherwise a long word behind an indent would
      // be cut in that indent, given the same indent again, and the loop would not end.
      if (line[i] == ' ' && i > first_word) cut = i;
      columns += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    }
    // No space fits, so the first word is too long: it stays whole and the cut goes to the space
    // after it. A line of nothing but spaces is cut at 0 and ends up empty.
    if (cut == std::string::npos) cut = line.find(' ', first_word == std::string::npos ? 0 : first_word);
    if (cut == std::string::npos) break;  // one word longer than the line: it stays whole
    // Widened to the whole run of spaces, so the upper line has none at its end and the next one
    // starts with exactly `indent`.
    std::size_t start = cut, end = cut;
    while (start > 0 && line[start - 1] == ' ') --start;
    while (end < line.size() && line[end] == ' ') ++end;
    // Only spaces follow the cut; they are dropped without starting another line.
    if (end == line.size()) {
      line.erase(start);
      break;
    }
    out += line.substr(0, start) + "\n";
    line = std::string(indent, ' ') + line.substr(end);
  }
  return out + line;
}

std::string wrap_lines(std::string_view text, std::size_t width) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // A blank line has no first word, so the search gives npos and min turns it into the line's
    // length. Line breaks are kept as they were: none is added after a last line that lacks one.
    out += wrap_text(line, width, std::min(line.find_first_not_of(' '), line.size()));
    if (end < text.size()) out += '\n';
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

std::size_t output_width(int fd) {
#ifndef _WIN32
  winsize size{};
  // Pipes and files fail isatty. A terminal that reports 0 columns, or fewer than 20, also gets
  // the default.
  if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
#else
  (void)fd;
#endif
  return 80;
}

std::string canonical_mode(std::string_view word) {
  // Canonical words map to themselves, so applying this twice does no harm.
  if (word == "api" || word == "gateway") return "api";
  if (word == "account" || word == "conta") return "account";
  if (word == "previous" || word == "anterior") return "previous";
  return {};
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  // The options below hold references into this object and parsing writes straight through them,
  // so `parsed` has to stay in place while `app` is in use.
  CommandLine& line = parsed.line;
  // The window's order.
  std::vector<std::string> tools = {std::string(TOOL_CLAUDE_DESKTOP), std::string(TOOL_CLAUDE_CODE),
                                    std::string(TOOL_CODEX)};

  CLI::App app{
      "Conecta Claude Desktop, Claude Code CLI e Codex ao gateway Zephra Ondara.\n"
      "Sem comando, abre a janela.",
      "zephra-ondara"};
  // Group titles are the parser's own English words unless named here.
  app.option_defaults()->group("Opções");
  portuguese_labels(app);
  app.set_help_flag("-h,--help", "Mostra esta ajuda");
  app.set_version_flag("--version", std::string(ZEPHRA_VERSION), "Mostra a versão");
  app.require_subcommand(0, 1);

  // Kept as a pointer so the options below can require it; using one of them without --demo makes
  // CLI11 throw RequiresError.
  auto* demo =
      app.add_flag("--demo", line.demo,
                   "Modo demonstração: gateway simulado neste computador e pastas das ferramentas numa "
                   "pasta de teste");
  app.add_option("--sandbox", line.demo_options.sandbox,
                 "Pasta de teste do modo demonstração (padrão: uma nova "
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
  // An empty group hides the flag from CLI11's help, and global_options() leaves it out too.
  app.add_flag("--automation", line.automation, "Aceita uma sessão WebDriver (testes da janela)")->group("");

  const auto tool_check = one_of(tools, "ferramenta desconhecida", TOOLS_TEXT);
  // Every command writes to the same `line.tool`, which works because at most one command is
  // accepted per run.
  auto tool_option = [&](CLI::App* sub, bool required) {
    auto* option = sub->add_option("TOOL", line.tool, TOOLS_TEXT)->check(tool_check)->type_name("");
    if (required) option->required();
  };
  auto* status = app.add_subcommand("status", "Mostra o estado de uma ferramenta, ou das três");
  // Optional here alone: an empty tool asks for the status of all three.
  tool_option(status, false);
  auto* validate = app.add_subcommand("validate", "Valida a chave e lista os modelos para a ferramenta");
  tool_option(validate, true);
  auto* connect = app.add_subcommand("connect", "Conecta a ferramenta ao gateway com o modelo escolhido");
  tool_option(connect, true);
  // Without --model, connect lists the models the key offers (a usage error).
  connect->add_option("--model", line.model, "Identificador do modelo (veja: validate)")->type_name("ID");
  auto* switcher = app.add_subcommand(
      "switch",
      "Alterna a ferramenta entre o gateway (api), a conta (account) e o provedor anterior (previous)");
  tool_option(switcher, true);
  switcher->add_option("MODE", line.mode, MODES_TEXT)
      ->required()
      ->check(one_of({"api", "gateway", "account", "conta", "previous", "anterior"}, "modo desconhecido",
                     MODES_TEXT))
      ->type_name("");
  auto* tester = app.add_subcommand(
      "test", "Testa a ferramenta como ela está configurada: uma resposta curta do modelo pelo gateway");
  tool_option(tester, true);
  auto* backups = app.add_subcommand("backups", "Lista as cópias de segurança dos arquivos da ferramenta");
  tool_option(backups, true);
  auto* restore = app.add_subcommand(
      "restore", "Restaura uma cópia de segurança (o arquivo atual ganha uma cópia antes)");
  tool_option(restore, true);
  restore->add_option("ID", line.backup_id, "a identificação mostrada por: backups FERRAMENTA")
      ->required()
      ->type_name("");
  for (auto* sub : {status, validate, connect, switcher, tester, backups, restore}) {
    sub->group("Comandos");
    sub->fallthrough();  // global options (--json, --demo...) may follow the command
    sub->set_help_flag("-h,--help", "Mostra esta ajuda");
  }

  // CLI11's vector overload of parse takes the arguments last first and alters the vector, so it
  // gets a reversed copy and `args` stays intact for the --json search below.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // The help and version exceptions derive from ParseError, so their handlers must come before
    // the general one or --help would end as a usage error.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Stays empty when no command was given, which selects the general page.
    std::string command;
    for (auto* sub : {status, validate, connect, switcher, tester, backups, restore})
      if (sub->parsed()) command = sub->get_name();
    parsed.out = help_text(command, output_width(STDOUT_FILENO));
    return parsed;
  } catch (const CLI::CallForAllHelp&) {
    parsed.out = help_text("", output_width(STDOUT_FILENO));
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.out = std::string(ZEPHRA_VERSION) + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    parsed.exit_code = EXIT_USAGE;
    // The same sentence serves the terminal and the JSON result. --json is looked up in the raw
    // arguments because parsing may stop before `line.json` is set.
    const std::string what = usage_error_text(error);
    parsed.err = "zephra-ondara: " + what + "\nVeja: zephra-ondara --help\n";
    // A script that asked for JSON gets the refusal as JSON too.
    if (std::find(args.begin(), args.end(), "--json") != args.end())
      parsed.out = json_text(failure_result(what, "usage"));
    return parsed;
  }

  // With no command given, none of these match and the default, Command::window, remains.
  if (status->parsed())
    line.command = Command::status;
  else if (validate->parsed())
    line.command = Command::validate;
  else if (connect->parsed())
    line.command = Command::connect;
  else if (switcher->parsed())
    line.command = Command::switch_mode;
  else if (tester->parsed())
    line.command = Command::test;
  else if (backups->parsed())
    line.command = Command::backups;
  else if (restore->parsed())
    line.command = Command::restore;
  // The check on MODE has already refused unknown words, so an empty result here means the command
  // takes no mode.
  line.mode = canonical_mode(line.mode);
  // Can only be tested after parsing, since --json may stand before or after the command.
  if (line.command == Command::window && line.json) {
    parsed.exit_code = EXIT_USAGE;
    parsed.err =
        "zephra-ondara: --json vale só com um comando (status, validate, connect, switch, test, backups, "
        "restore).\nVeja: zephra-ondara --help\n";
    return parsed;
  }
  // Set last, so every earlier return leaves it false and the caller has only text and an exit
  // code to handle.
  parsed.run = true;
  return parsed;
}

}  // namespace zephra::app
