// zephra-ondara: the window (no command) or one headless command.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <unistd.h>

#include "app/cli.h"
#include "app/command_line.h"
#include "app/data_dir.h"
#include "app/demo.h"
#include "app/real_engine.h"
#include "gateway/display_names.h"
#include "platform/console.h"
#include "platform/env.h"
#ifdef ZEPHRA_HAVE_WINDOW
#include "app/window_module.h"
#include "platform/program_dirs.h"
#endif

namespace {

using namespace zephra;
using namespace zephra::app;

// Off Windows the engine still reads LOCALAPPDATA; it points at the XDG data
// folder unless the user set it.
void local_app_data_from_xdg() {
#ifndef _WIN32
  if (platform::get_env("LOCALAPPDATA")) return;
  auto xdg = platform::get_env("XDG_DATA_HOME");
  platform::set_env("LOCALAPPDATA",
                    xdg && !xdg->empty() ? *xdg : (platform::home_folder() / ".local" / "share").string());
#endif
}

int run(const std::vector<std::string>& args) {
  ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.run) {
    std::cout << parsed.out;
    std::cerr << parsed.err;
    return parsed.exit_code;
  }
  const CommandLine& line = parsed.line;

  if (line.command == Command::window) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(page_file(), ec)) {
      std::cerr << MISSING_PAGE_TEXT << "\n";
      return 1;
    }
#ifndef ZEPHRA_HAVE_WINDOW
    std::cerr << "Esta versão não tem janela. Use os comandos: zephra-ondara --help\n";
    return EXIT_USAGE;
#endif
  }

  std::unique_ptr<DemoMode> demo;
  if (line.demo) {
    try {
      demo = std::make_unique<DemoMode>(line.demo_options);
    } catch (const DemoSetupError& e) {
      std::cerr << "zephra-ondara: " << e.what() << "\n";
      return EXIT_USAGE;
    }
    std::cerr << wrap_lines(demo->notice(), output_width(STDERR_FILENO)) << std::flush;
  }
  Engine engine = make_real_engine(demo ? std::optional(demo->original_environment()) : std::nullopt);

#ifdef ZEPHRA_HAVE_WINDOW
  if (line.command == Command::window) {
    WindowOptions options;
    options.page = page_file();
    options.icon = icon_file();
    options.automation = line.automation;
    if (demo) options.host_info = demo->host_info();
    return run_window_module(std::move(engine), options, platform::program_module_dir());
  }
#endif

  ZephraBridge bridge(std::move(engine));
  CliStreams io{std::cout, std::cerr, read_key_from_environment_or_stdin,
                [](const std::string& id) { return display_name(id); }};
  return run_cli_command(bridge, line, io);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    platform::prepare_console();
    local_app_data_from_xdg();
    return run(platform::utf8_arguments(argc, argv));
  } catch (...) {
    // Never print the failure itself: it could name a path or a value the
    // user did not mean to show. The bridge has already turned every
    // operation's failure into its text; this is the rest (start-up).
    std::cerr << "Não foi possível iniciar o Zephra Ondara. Feche e abra o instalador e tente novamente.\n";
    return 1;
  }
}
