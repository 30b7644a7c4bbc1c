#include "app/cli.h"

#include <unistd.h>

#include <iostream>
#include <string_view>

#ifndef _WIN32
#include <termios.h>
#endif

#include "core/vocabulary.h"
#include "platform/env.h"

namespace zephra::app {
namespace {

std::string tool_name(const std::string& tool) {
  if (tool == TOOL_CLAUDE_DESKTOP) return "Claude Desktop";
  if (tool == TOOL_CLAUDE_CODE) return "Claude Code CLI";
  if (tool == TOOL_CODEX) return "Codex";
  return tool;
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

std::string padded(const std::string& text, size_t width) {
  // Width in characters, not bytes (names hold no wide characters).
  size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars >= width ? text + " " : text + std::string(width - chars, ' ');
}

void print_paths(std::ostream& out, const Json& details, const char* written_label) {
  if (details.contains("config_path")) out << written_label << ": " << text_of(details["config_path"]) << "\n";
  const Json& backup = member_or_null(details, "backup_path");
  if (backup.is_string())
    out << "Cópia de segurança: " << backup.get<std::string>() << "\n";
  else
    out << "Cópia de segurança: nenhuma (não havia arquivo anterior)\n";
}

std::string model_phrase(const Json& details) {
  const std::string id = text_of(member_or_null(details, "model"));
  const std::string name = text_of(member_or_null(details, "model_name"));
  if (id.empty()) return {};
  return name.empty() || name == id ? id : name + " (" + id + ")";
}

int fail(CliStreams& io, const Json& result) {
  io.err << text_of(member_or_null(result, "error")) << "\n";
  return 1;
}

int status_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  std::vector<std::string> tools;
  if (line.tool.empty())
    tools.assign(SUPPORTED_TOOLS.begin(), SUPPORTED_TOOLS.end());
  else
    tools.push_back(line.tool);
  Json results = Json::array();
  bool all_ok = true;
  for (const auto& tool : tools) {
    results.push_back(bridge.get_connection_status(tool));
    all_ok = all_ok && results.back().value("ok", false);
  }
  if (line.json) {
    io.out << json_text(line.tool.empty() ? results : results[0]);
    return all_ok ? 0 : 1;
  }
  for (size_t i = 0; i < tools.size(); ++i) {
    const Json& result = results[i];
    std::string row = padded(tool_name(tools[i]), 17);
    if (!result.value("ok", false)) {
      io.out << row << "não verificado\n";
      io.err << tool_name(tools[i]) << ": " << text_of(member_or_null(result, "error")) << "\n";
      continue;
    }
    const Json& c = result["connection"];
    const std::string mode = text_of(member_or_null(c, "mode"));
    row += mode == "api" ? "gateway Zephra" : mode == "account" ? "conta própria" : "outro provedor";
    const std::string model = text_of(member_or_null(c, "model"));
    if (!model.empty()) {
      const std::string name = io.model_name ? io.model_name(model) : model;
      row += " · modelo " + (name == model ? model : name + " (" + model + ")");
    }
    if (member_or_null(c, "needs_repair") == true) row += " · precisa de reparo";
    if (mode != "api" && member_or_null(c, "has_saved_connection") == true) row += " · conexão salva";
    io.out << row << "\n";
  }
  return all_ok ? 0 : 1;
}

int validate_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  Json result = bridge.validate_key(io.read_key(), line.tool);
  if (line.json) io.out << json_text(result);
  if (!result.value("ok", false)) return line.json ? 1 : fail(io, result);
  if (line.json) return 0;
  const Json& models = result["models"];
  const std::string preferred = text_of(result["default_model"]);
  io.out << "Chave válida: " << models.size() << (models.size() == 1 ? " modelo" : " modelos") << " para "
         << tool_name(line.tool) << ".\n";
  for (const Json& m : models) {
    const std::string id = text_of(m["id"]);
    io.out << "  " << padded(text_of(m["name"]), 24) << (id == preferred ? padded(id, 28) + "(recomendado)" : id)
           << "\n";
  }
  io.out << "Arquivo que será alterado: " << text_of(result["config_path"]) << "\n";
  return 0;
}

int connect_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  Json result = bridge.apply_connection(line.tool, io.read_key(), line.model);
  if (line.json) io.out << json_text(result);
  if (!result.value("ok", false)) return line.json ? 1 : fail(io, result);
  if (line.json) return 0;
  const Json& details = result["details"];
  io.out << tool_name(line.tool) << " conectado ao gateway com " << model_phrase(details) << ".\n";
  print_paths(io.out, details, "Configuração gravada em");
  return 0;
}

int switch_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  Json result = bridge.switch_connection_mode(line.tool, line.mode);
  const Json& details = member_or_null(result, "details");
  // The tool did not move: a script must not take this for a switch.
  const bool needs_key = member_or_null(details, "needs_key") == true;
  if (line.json) {
    io.out << json_text(result);
    return result.value("ok", false) && !needs_key ? 0 : 1;
  }
  if (!result.value("ok", false)) return fail(io, result);
  const std::string name = tool_name(line.tool);
  if (needs_key) {
    io.err << "Não há conexão salva para o " << name << ". Conecte com a chave:\n  zephra-ondara connect "
           << line.tool << " --model ID   (a chave vem de ZEPHRA_KEY ou da entrada padrão)\n";
    return 1;
  }
  if (line.mode == "account") {
    if (member_or_null(details, "changed") == true) {
      io.out << name << " voltou para a conta própria.\n";
      print_paths(io.out, details, "Configuração restaurada em");
    } else {
      io.out << name << " já usava a conta própria. Nada foi alterado.\n";
    }
    return 0;
  }
  io.out << name << " voltou ao gateway com " << model_phrase(details) << ".\n";
  print_paths(io.out, details, "Configuração gravada em");
  return 0;
}

}  // namespace

int run_cli_command(ZephraBridge& bridge, const CommandLine& line, CliStreams& io) {
  switch (line.command) {
    case Command::status:
      return status_command(bridge, line, io);
    case Command::validate:
      return validate_command(bridge, line, io);
    case Command::connect:
      return connect_command(bridge, line, io);
    case Command::switch_mode:
      return switch_command(bridge, line, io);
    case Command::window:
      break;
  }
  return EXIT_USAGE;
}

std::string read_key_from_environment_or_stdin() {
  if (auto key = platform::get_env("ZEPHRA_KEY"); key && !key->empty()) return *key;
  std::string key;
#ifndef _WIN32
  if (::isatty(STDIN_FILENO)) {
    std::cerr << "Cole a chave de acesso e tecle Enter (ela não aparece na tela): " << std::flush;
    termios old{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
      termios quiet = old;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::getline(std::cin, key);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
    return key;
  }
#endif
  constexpr size_t LIMIT = 64 * 1024;
  char buffer[4096];
  while (key.size() < LIMIT && std::cin.read(buffer, sizeof buffer), std::cin.gcount() > 0)
    key.append(buffer, static_cast<size_t>(std::cin.gcount()));
  return key.substr(0, LIMIT);
}

}  // namespace zephra::app
