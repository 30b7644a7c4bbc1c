/*
 * Runs one command of the terminal interface against a ZephraBridge: a command function calls the
 * bridge, receives a Json result and turns it into Portuguese text or raw JSON plus an exit
 * status. run_cli_command wraps the streams so that human text breaks at word boundaries, and
 * run_command then picks the function from line.command. Results go to io.out, while errors,
 * warnings and progress go to io.err, so in JSON mode standard output carries nothing but the
 * document. Status 0 is success, 1 a failure and EXIT_USAGE a missing model or a command with
 * nothing to run here. The access key comes from the environment, a prompt without echo or piped
 * input.
 */
#include "app/cli.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string_view>

#ifndef _WIN32
#include <termios.h>
#endif

#include "core/vocabulary.h"
#include "platform/env.h"

namespace zephra::app {
namespace {

// The window's order.
constexpr std::array<std::string_view, 3> WINDOW_ORDER = {TOOL_CLAUDE_DESKTOP, TOOL_CLAUDE_CODE, TOOL_CODEX};

// An identifier outside the three known tools is shown as it is, after terminal_safe, so the
// caller still has something to print.
std::string tool_name(const std::string& tool) {
  if (tool == TOOL_CLAUDE_DESKTOP) return "Claude Desktop";
  if (tool == TOOL_CLAUDE_CODE) return "Claude Code CLI";
  if (tool == TOOL_CODEX) return "Codex";
  return terminal_safe(tool);
}

// A null or any other non-string becomes an empty string, because get<std::string>() throws on
// another type. Callers can therefore test for empty and need no type check.
std::string text_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}
// A value from outside, ready for the terminal.
std::string shown(const Json& value) { return terminal_safe(text_of(value)); }

// Text that already fills the column gets one space, so a long value pushes the row to the right
// instead of touching the next column or being cut. "Codex" at width 17 gets 12 spaces.
std::string padded(const std::string& text, size_t width) {
  // Width in characters, not bytes (names hold no wide characters).
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters: "não" has 4 bytes but counts as 3.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars >= width ? text + " " : text + std::string(width - chars, ' ');
}

// The path line is left out when config_path is missing, but the backup line is printed either
// way: a backup_path that is not a string is taken to mean there was no earlier file to copy.
void print_paths(std::ostream& out, const Json& details, const char* written_label) {
  if (details.contains("config_path")) out << written_label << ": " << shown(details["config_path"]) << "\n";
  const Json& backup = member_or_null(details, "backup_path");
  if (backup.is_string())
    out << "Cópia de segurança: " << shown(backup) << "\n";
  else
    out << "Cópia de segurança: nenhuma (não havia arquivo anterior)\n";
}

// Gives "Name (id)", or the id alone when the name is missing or the same. Without an id the
// result is empty even if a name is present.
std::string model_phrase(const Json& details) {
  const std::string id = shown(member_or_null(details, "model"));
  const std::string name = shown(member_or_null(details, "model_name"));
  if (id.empty()) return {};
  return name.empty() || name == id ? id : name + " (" + id + ")";
}

// A failure as the window shows it: what went wrong, the program's text,
// who failed when the text does not say, and the next step.
int fail(CliStreams& io, const Json& result) {
  // Title, cause and next step are optional and skipped unless they are strings. The error text
  // between them is printed regardless, so a result without one leaves an empty line.
  if (const Json& title = member_or_null(result, "title"); title.is_string())
    io.err << "Erro: " << shown(title) << ".\n";
  io.err << shown(member_or_null(result, "error")) << "\n";
  if (const Json& cause = member_or_null(result, "cause"); cause.is_string()) io.err << shown(cause) << "\n";
  if (const Json& next = member_or_null(result, "next_step"); next.is_string())
    io.err << "Próximo passo: " << shown(next) << "\n";
  // The fixed 1 lets a command end with "return fail(...)".
  return 1;
}

// value() throws on anything but an object, hence the type check first. An object without "ok"
// counts as a failure.
bool ok(const Json& result) { return result.is_object() && result.value("ok", false); }

// Prints a command's steps on a terminal, with the time each one took.
class Steps {
 public:
  // begin and end go in pairs, since end measures from the time begin stored. One object can serve
  // several steps in a row; when steps are off, both calls do nothing.
  explicit Steps(CliStreams& io) : io_(io), on_(io.steps_on_terminal) {}
  void begin(const std::string& step) {
    if (!on_) return;
    started_ = std::chrono::steady_clock::now();
    // There is no newline yet, and the flush makes the step visible while the work is still
    // running. end() completes the same line with the time.
    io_.err << "• " << step << "…" << std::flush;
  }
  void end() {
    if (!on_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char text[32];
    std::snprintf(text, sizeof text, " (%.1f s)\n", seconds);
    std::string shown = text;
    // The decimal point is the one dot in this text, so the swap gives the Portuguese form: 1.34
    // seconds is printed as "(1,3 s)".
    for (char& c : shown)
      if (c == '.') c = ',';
    io_.err << shown << std::flush;
  }

 private:
  CliStreams& io_;
  bool on_;
  std::chrono::steady_clock::time_point started_;
};

// An unknown or empty mode gives a dash. backups_command compares against that exact string to
// leave the mode out, so the two must change together.
std::string mode_phrase(const std::string& mode, const std::string& provider) {
  if (mode == "api") return "gateway Zephra";
  if (mode == "account") return "conta própria";
  if (mode == "other") return provider.empty() ? "outro provedor" : "outro provedor (" + provider + ")";
  return "—";
}

// The tools are queried first and printed afterwards. One failed query makes the exit status 1,
// yet the rows of the other tools still appear.
int status_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  std::vector<std::string> tools;
  if (line.tool.empty())
    tools.assign(WINDOW_ORDER.begin(), WINDOW_ORDER.end());
  else
    tools.push_back(line.tool);
  Json results = Json::array();
  bool all_ok = true;
  for (const auto& tool : tools) {
    // The query stands apart from the && below, so a failure does not stop the remaining tools
    // from being asked.
    results.push_back(bridge.get_connection_status(tool));
    all_ok = all_ok && ok(results.back());
  }
  if (line.json) {
    // A script that names a tool gets a single object; without a tool it gets an array in the
    // window's order.
    io.out << json_text(line.tool.empty() ? results : results[0]);
    return all_ok ? 0 : 1;
  }
  for (size_t i = 0; i < tools.size(); ++i) {
    const Json& result = results[i];
    // The longest known name, "Claude Code CLI", has 15 characters, so 17 leaves a gap of two. The
    // indent given to wrap_text below must be the same number for continued lines to align.
    std::string row = padded(tool_name(tools[i]), 17);
    if (!ok(result)) {
      io.out << row << "não verificado\n";
      io.err << tool_name(tools[i]) << ": " << shown(member_or_null(result, "error")) << "\n";
      continue;
    }
    const Json& c = result["connection"];
    const std::string mode = text_of(member_or_null(c, "mode"));
    row += mode_phrase(mode, shown(member_or_null(c, "provider")));
    const std::string model = text_of(member_or_null(c, "model"));
    if (!model.empty()) {
      // The model_name callback may be empty; the id then stands in for the name and is not
      // repeated in brackets.
      const std::string name = io.model_name ? io.model_name(model) : model;
      row += " · modelo " + terminal_safe(name == model ? model : name + " (" + model + ")");
    }
    // Comparing with true or false, instead of converting, means that a missing or non-boolean
    // member simply does not match. Converting a null to bool would throw.
    if (member_or_null(c, "needs_repair") == true) row += " · precisa de reparo";
    if (mode != "api" && member_or_null(c, "has_saved_connection") == true) row += " · conexão salva";
    if (mode != "other" && member_or_null(c, "previous_provider").is_string())
      row += " · provedor anterior: " + shown(c["previous_provider"]);
    // A missing "available" does not count as unavailable; it has to be an explicit false.
    if (member_or_null(c, "available") == false) row += " · indisponível neste sistema";
    // A long row goes on under its status column.
    io.out << wrap_text(row, io.width, 17) << "\n";
  }
  return all_ok ? 0 : 1;
}

// The models of a validation, the recommended one marked.
void print_models(std::ostream& out, const Json& result) {
  const std::string preferred = text_of(member_or_null(result, "default_model"));
  // Iterating a null runs zero times, so a result without models prints nothing. The entries
  // themselves must have "id" and "name", as [] on a const object has no fallback for a missing
  // key.
  for (const Json& m : member_or_null(result, "models")) {
    const std::string id = text_of(m["id"]);
    // Just the recommended row has its id padded, to make room for the mark; the other rows end at
    // the id, without trailing spaces.
    out << "  " << padded(shown(m["name"]), 24)
        << (id == preferred ? padded(terminal_safe(id), 28) + "(recomendado)" : terminal_safe(id)) << "\n";
  }
}

int validate_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  // Read before the step begins, so that a prompt does not land in the middle of the progress line
  // and the wait for typing is not counted in its time.
  const std::string key = io.read_key();
  Steps steps(io);
  steps.begin("Validando a chave com o gateway");
  Json result = bridge.validate_key(key, line.tool);
  steps.end();
  // Printed for success and failure alike, since the document carries its own "ok". After it, JSON
  // mode only has to choose the exit status.
  if (line.json) io.out << json_text(result);
  if (!ok(result)) return line.json ? 1 : fail(io, result);
  if (line.json) return 0;
  const Json& models = result["models"];
  io.out << "Chave válida: " << models.size() << (models.size() == 1 ? " modelo" : " modelos") << " para "
         << tool_name(line.tool) << ".\n";
  print_models(io.out, result);
  io.out << "Arquivo que será alterado: " << shown(result["config_path"]) << "\n";
  io.out << "Para conectar: zephra-ondara connect " << line.tool << " --model ID\n";
  return 0;
}

// A failure the CLI itself decides, in the bridge's failure form.
int refuse(CliStreams& io, const CommandLine& line, const std::string& text, const char* code, int status = 1) {
  const Json result = failure_result(text, code);
  if (line.json) {
    io.out << json_text(result);
    return status;
  }
  // The 1 returned by fail is dropped, so the status given by the caller holds for the text form
  // as well as for JSON.
  fail(io, result);
  return status;
}

// The same short live test as the window runs after a connection: the
// tool's own file answers one request. The connection stands either way.
void live_test(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  if (line.tool == TOOL_CLAUDE_DESKTOP) return;  // its connection already includes a streamed test
  Steps steps(io);
  steps.begin("Testando o " + tool_name(line.tool) + " com a configuração gravada");
  const Json test = bridge.test_connection(line.tool);
  steps.end();
  // The outcome is printed and not returned: connect_command and switch_command return 0 after
  // this call even when the test failed, because the configuration is already written.
  if (ok(test)) {
    const Json& t = test["test"];
    const std::string model = text_of(member_or_null(t, "model"));
    io.out << "Teste: " << terminal_safe(io.model_name ? io.model_name(model) : model)
           << " respondeu pelo gateway em " << member_or_null(t, "duration_ms").dump() << " ms.\n";
    return;
  }
  io.err << "Aviso: a configuração foi gravada, mas o teste falhou.\n";
  fail(io, test);
  io.err << "Para testar de novo: zephra-ondara test " << line.tool << "\n";
}

// Without a model, or with one the key does not offer: the models it does
// offer, from a validation with the same key.
int list_valid_models(ZephraBridge& bridge, const CommandLine& line, CliStreams& io, const std::string& key,
                      const Json* refusal) {
  // A null refusal means that no model was given, which ends in EXIT_USAGE. Otherwise refusal is
  // the failed result for a model the key does not offer, and the status is 1.
  const std::string missing = "Falta o modelo: escolha um com --model ID (veja: zephra-ondara validate " +
                              line.tool + ").";
  const Json models = bridge.validate_key(key, line.tool);
  if (!ok(models) && !refusal) {
    // Still a usage error: the model is missing whatever the key.
    if (line.json) {
      io.out << json_text(failure_result(missing, "usage"));
    } else {
      // In text form the reader learns both that the model is missing and why no list can follow.
      // The JSON form carries just the usage error.
      io.err << missing << "\n";
      fail(io, models);
    }
    return EXIT_USAGE;
  }
  // Here refusal cannot be null, because the block above has already returned for that case. The
  // original refusal is reported, not the failure of this second validation.
  if (!ok(models)) {
    if (line.json) io.out << json_text(*refusal);
    return line.json ? 1 : fail(io, *refusal);
  }
  if (line.json) {
    // Works on a copy of the failure and adds the models to it, so a script finds the error and
    // the possible choices in one document.
    Json result = refusal ? *refusal : failure_result(missing, "usage");
    result["models"] = models["models"];
    result["default_model"] = models["default_model"];
    io.out << json_text(result);
    return refusal ? 1 : EXIT_USAGE;
  }
  if (refusal)
    fail(io, *refusal);
  else
    io.err << missing << "\n";
  io.err << "Modelos que a chave libera para o " << tool_name(line.tool) << ":\n";
  // The list goes to the error stream here, unlike in validate_command, because it is part of a
  // failure and standard output stays empty.
  print_models(io.err, models);
  io.err << "Exemplo: zephra-ondara connect " << line.tool << " --model '"
         << terminal_safe(text_of(models["default_model"])) << "'\n";
  return refusal ? 1 : EXIT_USAGE;
}

// The order matters: availability first, then a missing model, then the replacement warning, and
// only then the key and the write. Each early exit leaves the tool's configuration as it was.
int connect_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  Steps steps(io);
  steps.begin("Lendo o estado do " + tool_name(line.tool));
  const Json status = bridge.get_connection_status(line.tool);
  steps.end();
  // This is the state before the write, and the hint at the end of the function depends on that.
  // If the status has no "connection", the checks below find nothing to stop on and the command
  // goes ahead.
  const Json& connection = member_or_null(status, "connection");
  // Refused before the key is even read, let alone validated.
  if (member_or_null(connection, "available") == false)
    return refuse(io, line, text_of(member_or_null(connection, "unavailable_reason")), "unavailable");
  if (line.model.empty()) return list_valid_models(bridge, line, io, io.read_key(), nullptr);
  // Said before anything is written: the provider in use will be replaced.
  if (member_or_null(connection, "replace_warning").is_string())
    io.err << "Aviso: " << shown(connection["replace_warning"]) << "\n";

  const std::string key = io.read_key();
  steps.begin("Validando a chave e gravando a configuração (com cópia de segurança)");
  Json result = bridge.apply_connection(line.tool, key, line.model);
  steps.end();
  // Tested before any JSON is printed, since list_valid_models prints the refusal itself and a
  // second document would break the output. It receives the key already read, because piped input
  // cannot be read twice.
  if (member_or_null(result, "code") == "model_unavailable") return list_valid_models(bridge, line, io, key, &result);
  if (line.json) io.out << json_text(result);
  if (!ok(result)) return line.json ? 1 : fail(io, result);
  if (line.json) return 0;
  const Json& details = result["details"];
  io.out << tool_name(line.tool) << " conectado ao gateway com " << model_phrase(details) << ".\n";
  print_paths(io.out, details, "Configuração gravada em");
  live_test(bridge, line, io);
  // The earlier mode is meant: after the write the tool is on the gateway, so a fresh status would
  // no longer tell that another provider was replaced.
  if (member_or_null(connection, "mode") == "other")
    io.out << "Para voltar ao provedor anterior: zephra-ondara switch " << line.tool << " previous\n";
  return 0;
}

int switch_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  const std::string name = tool_name(line.tool);
  if (line.mode == "api") {
    // Already on the gateway and sound: a switch would only rewrite the file.
    const Json status = bridge.get_connection_status(line.tool);
    const Json& c = member_or_null(status, "connection");
    // needs_repair must be an explicit false. If it is true or missing, the switch goes ahead and
    // writes the configuration again.
    if (member_or_null(c, "mode") == "api" && member_or_null(c, "needs_repair") == false) {
      if (line.json) {
        // Built by hand with an "ok" and "details" like a switch result, with changed set to
        // false, so a script can read both outcomes the same way.
        io.out << json_text(
            Json{{"ok", true}, {"details", {{"tool", line.tool}, {"mode", "api"}, {"changed", false}}}});
      } else {
        io.out << name << " já está no gateway Zephra. Nada foi alterado.\n";
      }
      return 0;
    }
  }
  Steps steps(io);
  steps.begin("Alterando o " + name);
  Json result = bridge.switch_connection_mode(line.tool, line.mode);
  steps.end();
  const Json& details = member_or_null(result, "details");
  // The tool did not move: a script must not take this for a switch.
  const bool needs_key = member_or_null(details, "needs_key") == true;
  if (line.json) {
    io.out << json_text(result);
    // A result can be ok and still ask for a key, so both are checked: ok with needs_key set exits
    // with 1.
    return ok(result) && !needs_key ? 0 : 1;
  }
  if (!ok(result)) return fail(io, result);
  if (needs_key) {
    // A connect that can only be refused here is no advice: say why instead.
    const Json status = bridge.get_connection_status(line.tool);
    const Json& c = member_or_null(status, "connection");
    if (member_or_null(c, "available") == false) {
      io.err << shown(member_or_null(c, "unavailable_reason")) << "\n";
      return 1;
    }
    io.err << "Não há conexão salva para o " << name
           << ". Conecte com a chave (ela vem de ZEPHRA_KEY ou da entrada padrão):\n  zephra-ondara connect "
           << line.tool << " --model ID\n";
    return 1;
  }
  const bool changed = member_or_null(details, "changed") == true;
  // A return that had to get by without the saved record says so.
  if (member_or_null(details, "notice").is_string()) io.err << "Aviso: " << shown(details["notice"]) << "\n";
  // Finding the tool already in the requested state is a success too, so repeating the command
  // still exits with 0; "changed" just selects the wording and whether paths are printed.
  if (line.mode == "account") {
    if (changed) {
      io.out << name << " voltou para a conta própria.\n";
      print_paths(io.out, details, "Configuração restaurada em");
    } else {
      io.out << name << " já usava a conta própria. Nada foi alterado.\n";
    }
    return 0;
  }
  if (line.mode == "previous") {
    const std::string provider = shown(member_or_null(details, "provider"));
    if (changed) {
      io.out << name << " voltou ao provedor anterior (" << provider << ").\n";
      print_paths(io.out, details, "Configuração restaurada em");
    } else {
      io.out << name << " já usa o provedor anterior (" << provider << "). Nada foi alterado.\n";
    }
    return 0;
  }
  // The account and previous modes have returned above, so this is the way back to the gateway. It
  // ends with the same live test as a new connection.
  io.out << name << " voltou ao gateway com " << model_phrase(details) << ".\n";
  print_paths(io.out, details, "Configuração gravada em");
  live_test(bridge, line, io);
  return 0;
}

int test_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  Steps steps(io);
  steps.begin("Testando o " + tool_name(line.tool) + " pelo gateway, com a configuração dele");
  Json result = bridge.test_connection(line.tool);
  steps.end();
  if (line.json) {
    io.out << json_text(result);
    return ok(result) ? 0 : 1;
  }
  if (!ok(result)) return fail(io, result);
  const Json& t = result["test"];
  const std::string model = text_of(member_or_null(t, "model"));
  const std::string name = io.model_name ? io.model_name(model) : model;
  io.out << tool_name(line.tool) << " respondeu pelo gateway com o modelo "
         << terminal_safe(name == model ? model : name + " (" + model + ")") << ".\n";
  // dump() writes a number as it is; a missing timing would appear as "null" and not throw.
  io.out << "Primeiro evento em " << member_or_null(t, "first_event_ms").dump()
         << " ms; resposta completa em " << member_or_null(t, "duration_ms").dump() << " ms.\n";
  io.out << "Endereço: " << shown(member_or_null(t, "base_url")) << " (API "
         << shown(member_or_null(t, "wire_api")) << ")\n";
  return 0;
}

std::string size_text(const Json& size) {
  // Null, text and fractional numbers all give "?", so a copy of unknown size still gets its row.
  if (!size.is_number_unsigned() && !size.is_number_integer()) return "?";
  std::string digits = size.dump();
  // Inserts dots from the right, so positions still to come do not shift, and stops before index 0
  // to avoid a leading dot. "1234567" gets one at 4 and then at 1, giving "1.234.567"; "123456"
  // gives "123.456".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ".");
  return digits + " bytes";
}

// What the listing passed over, and which copies are kept.
void print_backup_notes(std::ostream& out, const Json& result) {
  // A missing "ignored" is null and loops zero times.
  for (const Json& odd : member_or_null(result, "ignored"))
    out << "Ignorado: " << shown(member_or_null(odd, "id")) << " " << shown(member_or_null(odd, "reason")) << ".\n";
  if (const Json& kept = member_or_null(result, "kept"); kept.is_string()) out << shown(kept) << "\n";
}

int backups_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  Json result = bridge.list_backups(line.tool);
  if (line.json) {
    io.out << json_text(result);
    return ok(result) ? 0 : 1;
  }
  if (!ok(result)) return fail(io, result);
  const Json& list = result["backups"];
  std::string folder = shown(member_or_null(result, "folder"));
  // A non-empty list of folders takes the place of the single "folder", which remains the
  // fallback.
  if (const Json& folders = member_or_null(result, "folders"); folders.is_array() && !folders.empty()) {
    folder.clear();
    // Joins the names as a Portuguese list: one stands alone, two give "a e b", three give "a, b e
    // c".
    for (std::size_t i = 0; i < folders.size(); ++i)
      folder += (i == 0 ? "" : i + 1 == folders.size() ? " e " : ", ") + shown(folders[i]);
  }
  if (list.empty()) {
    io.out << "Não há cópias de segurança do " << tool_name(line.tool) << " em " << folder << ".\n";
    print_backup_notes(io.out, result);
    return 0;
  }
  io.out << "Cópias de segurança do " << tool_name(line.tool) << " em " << folder
         << " (da mais nova para a mais antiga):\n";
  // The file whose copies are described by their mode alone. A tool other than Codex or Claude
  // Code falls to the last name.
  const std::string main_file = line.tool == TOOL_CODEX           ? "config.toml"
                                : line.tool == TOOL_CLAUDE_CODE ? "settings.json"
                                                                : "_meta.json";
  for (const Json& b : list) {
    const std::string file = text_of(member_or_null(b, "file"));
    const std::string mode =
        mode_phrase(text_of(member_or_null(b, "mode")), shown(member_or_null(b, "provider")));
    // The model catalogue gets a fixed label and the main file its mode. Another file shows its
    // name, followed by the mode unless that is the dash: "x.json · gateway Zephra" or just
    // "x.json".
    std::string what = file == "zephra-models.json" ? "catálogo de modelos"
                       : file == main_file          ? mode
                                                    : terminal_safe(file) + (mode == "—" ? "" : " · " + mode);
    io.out << "  " << padded(shown(member_or_null(b, "short_id")), 6)
           << padded(shown(member_or_null(b, "saved_at_text")), 21) << padded(size_text(member_or_null(b, "size")), 14)
           << what << "\n";
  }
  print_backup_notes(io.out, result);
  io.out << "Para restaurar: zephra-ondara restore " << line.tool
         << " ID (o ID curto da primeira coluna ou o nome completo da cópia)\n";
  return 0;
}

int restore_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  Steps steps(io);
  steps.begin("Restaurando a cópia (o arquivo atual ganha uma cópia antes)");
  Json result = bridge.restore_backup(line.tool, line.backup_id);
  steps.end();
  if (line.json) {
    io.out << json_text(result);
    return ok(result) ? 0 : 1;
  }
  if (!ok(result)) return fail(io, result);
  const Json& d = result["details"];
  const std::string target = shown(member_or_null(d, "restored_path"));
  // Anything but an explicit true counts as unchanged, so a restore is not announced unless the
  // bridge confirms it.
  if (member_or_null(d, "changed") != true) {
    io.out << "O arquivo " << target << " já tem o conteúdo dessa cópia. Nada foi alterado.\n";
    return 0;
  }
  io.out << "Cópia " << shown(d["id"]) << " restaurada em " << target << ".\n";
  const Json& backup = member_or_null(d, "backup_path");
  io.out << "Cópia de segurança do arquivo substituído: "
         << (backup.is_string() ? shown(backup) : std::string("nenhuma (não havia arquivo)")) << "\n";
  // Only the memory of the restored setup's own kind took it.
  if (member_or_null(d, "recaptured") == true)
    io.out << (member_or_null(d, "recaptured_for") == "previous"
                   ? "Essa configuração passa a ser a do provedor anterior: voltar ao provedor anterior a restaura.\n"
                   : "Essa configuração passa a ser a da sua conta: voltar à conta a restaura.\n");
  // Asked again after the restore, because the restored file decides which mode the tool is in
  // now. If this query fails the line is left out, and the restore still exits with 0.
  const Json status = bridge.get_connection_status(line.tool);
  if (ok(status)) {
    const Json& c = status["connection"];
    io.out << tool_name(line.tool) << " agora: "
           << mode_phrase(text_of(member_or_null(c, "mode")), shown(member_or_null(c, "provider"))) << ".\n";
  }
  return 0;
}

// Passes whole lines on, each cut at spaces into pieces of at most `width`
// columns (a word longer than that, such as a path, stays whole on its own
// line); the pieces keep the line's own indentation. A flush hands on what
// is pending as it is (the steps of a long command end their line later).
class WrappingBuffer : public std::streambuf {
 public:
  // The target is held by reference and must outlive this object. No put area is set, so
  // characters reach overflow or xsputn directly and line_ is the one buffer.
  WrappingBuffer(std::ostream& target, std::size_t width) : target_(target), width_(width) {}
  ~WrappingBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    // An eof argument carries no character to store; not_eof returns a value that signals success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // The line is wrapped once it is complete. The newline goes straight to the target, so line_
    // does not contain one.
    if (c == '\n') {
      emit_line();
      target_ << '\n';
    } else {
      line_ += static_cast<char>(c);
    }
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    // to_int_type goes through unsigned char, so a byte of 0xFF is not mistaken for eof. Sharing
    // overflow gives whole strings the same line handling as single characters.
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(data[i]));
    return count;
  }
  int sync() override {
    // The pending text leaves unwrapped and is forgotten, so what follows on that line is measured
    // as if it started at column zero. Flushing in the middle of a long sentence would therefore
    // spoil its wrapping.
    target_ << line_;
    line_.clear();
    target_.flush();
    return 0;
  }

 private:
  void emit_line() {
    target_ << wrap_lines(line_, width_);
    line_.clear();
  }

  std::ostream& target_;
  std::size_t width_;
  std::string line_;
};

int run_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  // There is no default label, so a compiler with switch warnings enabled can point out a Command
  // that is not handled here.
  switch (line.command) {
    case Command::status:
      return status_command(bridge, line, io);
    case Command::validate:
      return validate_command(bridge, line, io);
    case Command::connect:
      return connect_command(bridge, line, io);
    case Command::switch_mode:
      return switch_command(bridge, line, io);
    case Command::test:
      return test_command(bridge, line, io);
    case Command::backups:
      return backups_command(bridge, line, io);
    case Command::restore:
      return restore_command(bridge, line, io);
    // Opening the window is not a terminal command, so it leaves the switch and ends as a usage
    // error.
    case Command::window:
      break;
  }
  return EXIT_USAGE;
}

}  // namespace

int run_cli_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  // Compared by address: streams other than the process's own, such as string streams, get a fixed
  // width of 80 and, for the error stream, no steps.
  const bool real_out = &io.out == &std::cout, real_err = &io.err == &std::cerr;
  // Steps go to a terminal only; decided here, before the streams are wrapped.
  const bool steps = io.steps_on_terminal && real_err && ::isatty(STDERR_FILENO);
  // Human output is cut at word boundaries to the terminal's width (80 when
  // it is not a terminal); JSON stays exactly as it is.
  const std::size_t out_width = real_out ? output_width(STDOUT_FILENO) : 80;
  // The buffers are declared before the streams that use them, so they are destroyed after them.
  WrappingBuffer out_lines(io.out, out_width);
  WrappingBuffer err_lines(io.err, real_err ? output_width(STDERR_FILENO) : 80);
  std::ostream out(&out_lines), err(&err_lines);
  // The values follow the field order of CliStreams. In JSON mode the output bypasses the wrapper,
  // since a break added inside a long string would change the document, but errors are still
  // wrapped.
  CliStreams wrapped{line.json ? io.out : out, err, io.read_key, io.model_name, steps, out_width};
  const int status = run_command(bridge, line, wrapped);
  // Hands on a last line that did not end in a newline before the status is returned.
  out.flush();
  err.flush();
  return status;
}

std::string read_key_from_environment_or_stdin() {
  // A variable that is set but empty counts as not set, and reading goes on to the terminal or the
  // pipe.
  if (auto key = platform::get_env("ZEPHRA_KEY"); key && !key->empty()) return *key;
  std::string key;
#ifndef _WIN32
  if (::isatty(STDIN_FILENO)) {
    std::cerr << "Cole a chave de acesso e tecle Enter (ela não aparece na tela): " << std::flush;
    termios old{};
    // Only if this succeeds does "old" hold real settings, so both the change and the later
    // restore depend on it.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
      termios quiet = old;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::getline(std::cin, key);
    // Puts back the complete saved settings; without this the shell would stay without echo after
    // the command ends.
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The Enter key was not echoed either, so the cursor is still on the prompt's line.
    std::cerr << "\n";
    return key;
  }
#endif
  // Unlike the prompt, which takes one line, this takes the whole input up to the limit, line
  // breaks included.
  return read_key_from_stream(std::cin);
}

std::string read_key_from_stream(std::istream& in) {
  // One byte past the limit tells a longer input from one that fits; the rest
  // is never read, so an endless producer cannot hold the command.
  std::string key(KEY_INPUT_LIMIT + 1, '\0');
  in.read(key.data(), static_cast<std::streamsize>(key.size()));
  // A short read sets the stream's fail and eof bits, which is the normal case here, so gcount and
  // not the stream state gives the length. Input of exactly KEY_INPUT_LIMIT bytes is kept; one
  // byte more is refused below.
  key.resize(static_cast<std::size_t>(in.gcount()));
  // Cut short, it would be another key: refused with the key-format text.
  if (key.size() > KEY_INPUT_LIMIT) return {};
  return key;
}

}  // namespace zephra::app
