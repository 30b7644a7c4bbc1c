#include "app/window_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "testing/test_env.h"

namespace zephra::app {
namespace {
namespace fs = std::filesystem;

class WindowModuleLoad : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::make_temp_dir("zephra-module-"); }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the loader on dir_; returns its status and what it printed.
  std::pair<int, std::string> load() {
    ::testing::internal::CaptureStderr();
    WindowOptions options;
    options.page = dir_ / "index.html";
    const int status = run_window_module(Engine{}, options, dir_);
    return {status, ::testing::internal::GetCapturedStderr()};
  }
  fs::path dir_;
};

// Whatever is wrong with the module, the program says so in Portuguese and
// ends with status 1; it neither crashes nor opens anything.
TEST_F(WindowModuleLoad, AnUnusableModuleIsExplainedNotFatal) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* detail;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, WINDOW_MODULE_FILE},
      {"not a library", [](const fs::path& p) { std::ofstream(p) << "#!/bin/sh\n"; }, WINDOW_MODULE_FILE},
      {"a library without the entry",
       [](const fs::path& p) { fs::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", p); },
       "não é o módulo desta versão"},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / WINDOW_MODULE_FILE);
    c.make(dir_ / WINDOW_MODULE_FILE);
    const auto [status, err] = load();
    EXPECT_EQ(status, 1) << c.what;
    EXPECT_NE(err.find("Não foi possível carregar a janela do Zephra Ondara. Nenhuma configuração foi alterada"),
              std::string::npos)
        << c.what << ": " << err;
    EXPECT_NE(err.find(c.detail), std::string::npos) << c.what << ": " << err;
  }
}

// A module from another build is refused before it reads what it was handed.
TEST(WindowModuleEntry, RefusesACallerOfAnotherBuild) {
  void* handle = ::dlopen(ZEPHRA_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto entry = reinterpret_cast<WindowEntry>(::dlsym(handle, WINDOW_MODULE_ENTRY));
  ASSERT_NE(entry, nullptr);
  Engine engine;
  WindowOptions options;
  const WindowCall calls[] = {
      {"2.4.4", sizeof(Engine), sizeof(WindowOptions), &engine, &options},
      {nullptr, sizeof(Engine), sizeof(WindowOptions), &engine, &options},
      {"2.4.5", sizeof(Engine) + 8, sizeof(WindowOptions), &engine, &options},
      {"2.4.5", sizeof(Engine), sizeof(WindowOptions) - 8, &engine, &options},
  };
  for (WindowCall call : calls) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(entry(&call), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("não corresponde a esta versão"), std::string::npos);
  }
  // The module exports its entry and nothing of the code it carries.
  EXPECT_EQ(::dlsym(handle, "_ZN6zephra3app10run_windowENS0_6EngineERKNS0_13WindowOptionsE"), nullptr);
}

}  // namespace
}  // namespace zephra::app
