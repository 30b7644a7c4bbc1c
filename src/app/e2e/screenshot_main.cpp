// zephra-screenshot OUT.png [--size WxH] [--theme dark|light] [--scene S] [--sandbox DIR]:
// opens the real window in demo mode under Xvfb, connects Codex with a demo
// key the way a user would, and saves what the window shows (the result where
// the user acted). Used by scripts/screenshot.sh.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "app/e2e/window_session.h"

// Runs one scene from start to finish. The "start" and "desktop" scenes are saved before a key is
// typed; the others first go through validation and connection, then add their own steps. Returns
// 2 for bad arguments, 1 when a needed tool is missing or a step throws, and 0 once the image path
// has been printed.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace zephra::e2e;
  const char* usage = "Uso: zephra-screenshot SAIDA.png [--size LARGURAxALTURA] [--theme dark|light] [--scene start|connected|backups|refused|desktop|restore] [--sandbox PASTA]\n";
  if (argc < 2) {
    std::cerr << usage;
    return 2;
  }
  fs::path out = fs::absolute(argv[1]);
  fs::path sandbox = fs::temp_directory_path() / "zephra-demo";
  int width = 0, height = 0;
  std::string theme = "dark";
  std::string scene = "connected";
  // Options come in pairs, so i moves twice per round and an option without a value ends in the
  // usage text. An accepted pair continues the loop; a known option with a bad value falls through
  // to the usage text at the bottom, like an unknown one.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::cerr << usage;
      return 2;
    }
    const std::string value = argv[++i];
    // "1280x800" fills both numbers and is accepted, while "1280" fills only one and "0x600" fails
    // the range check. Without this option both stay 0, which later leaves the window at its own
    // size.
    if (arg == "--size" && std::sscanf(value.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0) continue;
    if (arg == "--theme" && (value == "dark" || value == "light")) {
      theme = value;
      continue;
    }
    if (arg == "--scene" && (value == "start" || value == "connected" || value == "backups" || value == "refused" ||
                             value == "desktop" || value == "restore")) {
      scene = value;
      continue;
    }
    if (arg == "--sandbox") {
      sandbox = fs::absolute(value);
      continue;
    }
    std::cerr << usage;
    return 2;
  }
  std::string missing;
  if (!WindowSession::available(&missing)) {
    std::cerr << "Falta " << missing << " (pacotes xvfb e webkit2gtk-driver).\n";
    return 1;
  }
  fs::remove_all(sandbox);
  fs::create_directories(sandbox);
  try {
    WindowSession session(sandbox, {}, {{"GTK_THEME", theme == "dark" ? "Adwaita:dark" : "Adwaita"}});
    WebDriver& wd = session.driver();
    if (width > 0) wd.set_window_size(width, height);
    session.wait_for_statuses();
    if (scene == "desktop") {
      // Claude Desktop picked off Windows: its read-only panel.
      wd.click(wd.find(".tool[data-tool=\"claude-desktop\"] .tool-pick"));
      wd.wait_until("return document.querySelector('#connect-form').hidden", "the read-only panel");
      // The panel is ready, so the scene now shares the exit of "start" below: the shot is taken
      // before the steps that type a key into the form, which is hidden here.
      scene = "start";
    }
    if (scene == "start") {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      std::ofstream(out, std::ios::binary) << wd.screenshot_png();
      std::cout << out.string() << "\n";
      return 0;
    }
    std::string field = wd.find("#key");
    wd.send_keys(field, "zp_test_demo_ondara");
    wd.click(wd.find("#validate"));
    wd.wait_until("return document.querySelector('#activity .card.success')", "the validation");
    wd.click(wd.find("#connect"));
    // Validation has just left a success card, so waiting for a card alone could end at once. The
    // word "conectado" marks the connection result, and a warning card with that word counts as
    // connected too.
    wd.wait_until("const c = document.querySelector('#activity .card.success, #activity .card.warning'); "
                  "return c && c.innerText.includes('conectado')",
                  "the connection");
    wd.wait_until("return document.querySelector('.tool[data-tool=\"codex\"]').dataset.mode === 'api'", "the status");
    // "restore" needs everything "backups" does, since its button sits in the same list, and then
    // goes one step further.
    if (scene == "backups" || scene == "restore") {
      // A return to the account leaves a backup of the gateway setup to compare.
      wd.click(wd.find(".tool[data-tool=\"codex\"] .mode-switch button[data-mode=\"account\"]"));
      wd.wait_until("return document.querySelector('.tool[data-tool=\"codex\"]').dataset.mode === 'account'",
                    "the account");
      wd.click(wd.find(".tool[data-tool=\"codex\"] .tool-backups"));
      wd.wait_until("return document.querySelectorAll('#backup-list .backup').length > 0", "the backups");
      wd.click(wd.find("#backup-list .backup:first-child .backup-diff-button"));
      wd.wait_until("return !!document.querySelector('#backup-diff .diff')", "the diff");
      if (scene == "restore") {
        // "Restaurar" asks first.
        wd.click(wd.find("#backup-list .backup:first-child .backup-restore"));
        wd.wait_until("return !!document.querySelector('#backup-list .backup-confirm')", "the question");
      }
    } else if (scene == "refused") {
      // Setting value from a script replaces the first key, where send_keys would add to it. It
      // fires no input event by itself, so one is dispatched for the page to notice the change.
      wd.execute("const k = document.querySelector('#key'); k.value = 'zp_test_demo_expired';"
                 "k.dispatchEvent(new Event('input'));");
      wd.click(wd.find("#validate"));
      wd.wait_until("return document.querySelector('#activity .card.error')", "the refusal");
    }
    // Let the last transition settle; no focus ring on the result card.
    wd.execute("document.activeElement && document.activeElement.blur();");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before its path is printed.
    std::ofstream(out, std::ios::binary) << wd.screenshot_png();
  } catch (const std::exception& e) {
    // For a time-out, the message names the step given to wait_until, such as "the connection".
    std::cerr << "zephra-screenshot: " << e.what() << "\n";
    return 1;
  }
  std::cout << out.string() << "\n";
  return 0;
}
