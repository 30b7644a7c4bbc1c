// zephra-screenshot OUT.png [SANDBOX]: opens the real window in demo mode
// under Xvfb, connects Codex with a demo key the way a user would, and saves
// what the window shows. Used by scripts/screenshot.sh.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/e2e/window_session.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace zephra::e2e;
  if (argc < 2 || argc > 3) {
    std::cerr << "Uso: zephra-screenshot SAIDA.png [PASTA_DE_TESTE]\n";
    return 2;
  }
  std::string missing;
  if (!WindowSession::available(&missing)) {
    std::cerr << "Falta " << missing << " (pacotes xvfb e webkit2gtk-driver).\n";
    return 1;
  }
  const fs::path out = fs::absolute(argv[1]);
  const fs::path sandbox = argc == 3 ? fs::absolute(argv[2]) : fs::temp_directory_path() / "zephra-demo";
  fs::remove_all(sandbox);
  fs::create_directories(sandbox);
  try {
    WindowSession session(sandbox);
    WebDriver& wd = session.driver();
    session.wait_for_statuses();
    std::string field = wd.find("#key");
    wd.send_keys(field, "zp_test_demo_ondara");
    wd.click(wd.find("#validate"));
    wd.wait_until("return document.querySelector('#activity .card.success')", "the validation");
    wd.click(wd.find("#connect"));
    wd.wait_until("const c = document.querySelector('#activity .card.success'); "
                  "return c && c.innerText.includes('conectado')",
                  "the connection");
    wd.wait_until("return document.querySelector('.tool[data-tool=\"codex\"]').dataset.mode === 'api'", "the status");
    // Let the last transition settle, and no focus ring on the clicked button.
    wd.execute("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0);");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::ofstream(out, std::ios::binary) << wd.screenshot_png();
  } catch (const std::exception& e) {
    std::cerr << "zephra-screenshot: " << e.what() << "\n";
    return 1;
  }
  std::cout << out.string() << "\n";
  return 0;
}
