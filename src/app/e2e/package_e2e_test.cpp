// The Debian package as a user gets it: built by cpack from this build
// folder, unpacked into a throwaway root, its control data checked against
// this system, and the installed program run from there (commands, the demo,
// the window under Xvfb). The root goes away at the end, with nothing left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "app/e2e/app_under_test.h"
#include "app/e2e/child_process.h"
#include "app/e2e/window_session.h"
#include "testing/test_env.h"

namespace zephra::e2e {
namespace {
namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Finished must_run(const std::vector<std::string>& argv, const Environment& env = environment_with({})) {
  Finished f = run_to_end(argv, env, "", std::chrono::minutes(5));
  EXPECT_EQ(f.status, 0) << argv[0] << ": " << f.out << f.err;
  return f;
}

// One package for the whole suite: building it costs seconds, not each test.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new fs::path(testing::make_temp_dir("zephra-package-"));
    // Packs what is built: the install step depends on nothing
    // (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY), so no compile starts here.
    Finished built = run_to_end({ZEPHRA_CPACK, "-G", "DEB", "--config", ZEPHRA_CPACK_CONFIG, "-B",
                                 (*work_ / "out").string()},
                                environment_with({}), "", std::chrono::minutes(10));
    cpack_log_ = new std::string(built.out + built.err);
    deb_ = new fs::path(*work_ / "out" / "zephra-ondara_2.4.5_amd64.deb");
    root_ = new fs::path(*work_ / "root");
    if (built.status == 0 && fs::is_regular_file(*deb_))
      run_to_end({"dpkg-deb", "-x", deb_->string(), root_->string()}, environment_with({}));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*work_, ec);
    EXPECT_FALSE(fs::exists(*work_)) << "the throwaway root was left behind: " << *work_;
    delete work_;
    delete deb_;
    delete root_;
    delete cpack_log_;
  }
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(*deb_)) << *cpack_log_;
    ASSERT_TRUE(fs::is_regular_file(exe())) << "dpkg-deb -x did not unpack the package";
  }
  static fs::path exe() { return *root_ / "usr/bin/zephra-ondara"; }
  static std::string field(const std::string& name) {
    Finished f = must_run({"dpkg-deb", "-f", deb_->string(), name});
    std::string v = f.out;
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
  }

  static fs::path* work_;
  static fs::path* deb_;
  static fs::path* root_;
  static std::string* cpack_log_;
};
fs::path* Package::work_ = nullptr;
fs::path* Package::deb_ = nullptr;
fs::path* Package::root_ = nullptr;
std::string* Package::cpack_log_ = nullptr;

TEST_F(Package, FilesLieWhereTheSystemAndTheProgramLookForThem) {
  const char* expected[] = {
      "usr/bin/zephra-ondara",
      "usr/lib/zephra-ondara/zephra-ondara-window.so",
      "usr/lib/zephra-ondara/zephra-ondara-demo.so",
      "usr/share/zephra-ondara/ui/index.html",
      "usr/share/zephra-ondara/zephra.ico",
      "usr/share/zephra-ondara/certs/mozilla-roots.pem",
      "usr/share/applications/zephra-ondara.desktop",
      "usr/share/icons/hicolor/scalable/apps/zephra-ondara.svg",
  };
  for (const char* rel : expected) EXPECT_TRUE(fs::is_regular_file(*root_ / rel)) << rel;
  // Everything under /usr: nothing in /opt, /etc or the build folder's layout.
  for (const auto& entry : fs::directory_iterator(*root_)) EXPECT_EQ(entry.path().filename(), "usr");

  const std::string entry = read_all(*root_ / "usr/share/applications/zephra-ondara.desktop");
  EXPECT_NE(entry.find("\nExec=/usr/bin/zephra-ondara\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=zephra-ondara\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("@ZEPHRA"), std::string::npos) << entry;
  if (::access("/usr/bin/desktop-file-validate", X_OK) == 0)
    must_run({"desktop-file-validate", (*root_ / "usr/share/applications/zephra-ondara.desktop").string()});
}

TEST_F(Package, NoBuildFolderPathIsBakedIn) {
  const std::string build_dir = ZEPHRA_BUILD_DIR;
  for (const auto& f : fs::recursive_directory_iterator(*root_)) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(read_all(f.path()).find(build_dir), std::string::npos) << f.path();
  }
}

TEST_F(Package, DependsOnRuntimeLibrariesOnlyAndEachIsInstalledHere) {
  EXPECT_EQ(field("Package"), "zephra-ondara");
  EXPECT_EQ(field("Version"), "2.4.5");
  EXPECT_EQ(field("Architecture"), "amd64");
  const std::string depends = field("Depends");
  // From the libraries the files link, plus those loaded on first use
  // (libcurl, OpenSSL, ICU), which the build declares by hand.
  for (const char* lib : {"libc6", "libstdc++6", "libcurl4", "libssl3", "libicu", "libgtk-3-0", "libwebkit2gtk-4.1-0"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing from: " << depends;

  // Each clause "name (op version)" or alternatives "a | b": one alternative
  // must be installed at a satisfying version, as dpkg -i would demand.
  std::stringstream clauses(depends);
  std::string clause;
  const std::regex one(R"(^\s*([a-z0-9.+-]+)(?::any)?\s*(?:\(\s*([<>=]+)\s*([^)\s]+)\s*\))?\s*$)");
  while (std::getline(clauses, clause, ',')) {
    bool satisfied = false;
    std::stringstream alternatives(clause);
    std::string alt;
    while (std::getline(alternatives, alt, '|')) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(alt, m, one)) << "unreadable dependency: " << alt;
      const std::string name = m[1];
      EXPECT_FALSE(name.ends_with("-dev")) << "a build-only package is declared: " << name;
      Finished q = run_to_end({"dpkg-query", "-W", "-f=${Status}\t${Version}", name}, environment_with({}));
      if (q.status != 0 || q.out.find("install ok installed") != 0) continue;
      if (!m[2].matched) {
        satisfied = true;
        continue;
      }
      const std::string installed = q.out.substr(q.out.find('\t') + 1);
      std::string op = m[2];
      if (op == ">") op = ">>";
      if (op == "<") op = "<<";
      satisfied |= run_to_end({"dpkg", "--compare-versions", installed, op, m[3]}, environment_with({})).status == 0;
    }
    EXPECT_TRUE(satisfied) << "not satisfied on this system: " << clause;
  }
}

TEST_F(Package, InstalledCommandsRunFromTheirOwnLocation) {
  const Environment env = environment_with({{"DISPLAY", std::nullopt}, {"ZEPHRA_KEY", std::nullopt}});
  Finished version = must_run({exe().string(), "--version"}, env);
  EXPECT_EQ(version.out, "2.4.5\n");

  // The commands start without the window toolkit and without libcurl (loaded
  // by the first request): the dynamic loader's own account of every library
  // it loads names none of them.
  const fs::path sandbox = *work_ / "sandbox";
  const fs::path trace = *work_ / "loader";
  Environment traced = env;
  traced["LD_DEBUG"] = "libs";
  traced["LD_DEBUG_OUTPUT"] = trace.string();
  Finished status = must_run({exe().string(), "--demo", "--sandbox", sandbox.string(), "status"}, traced);
  for (const char* tool : {"Codex", "Claude Code", "Claude Desktop"})
    EXPECT_NE(status.out.find(tool), std::string::npos) << status.out;
  std::string loaded;
  for (const auto& f : fs::directory_iterator(*work_))
    if (f.path().filename().string().starts_with("loader")) loaded += read_all(f.path());
  EXPECT_NE(loaded.find("libstdc++"), std::string::npos) << "no loader trace was written";
  EXPECT_EQ(loaded.find("libgtk"), std::string::npos);
  EXPECT_EQ(loaded.find("libwebkit2gtk"), std::string::npos);
  EXPECT_EQ(loaded.find("libcurl"), std::string::npos);

  // Without the demo, a command that reads ASCII configuration loads only the
  // C and C++ runtimes: no HTTPS server, no OpenSSL, no ICU.
  const fs::path home = *work_ / "plain-home";
  fs::create_directories(home);
  Environment plain = environment_with({{"DISPLAY", std::nullopt},
                                        {"ZEPHRA_KEY", std::nullopt},
                                        {"HOME", home.string()},
                                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                                        {"XDG_DATA_HOME", (home / ".local/share").string()},
                                        {"LOCALAPPDATA", std::nullopt},
                                        {"CODEX_HOME", std::nullopt},
                                        {"CLAUDE_CONFIG_DIR", std::nullopt}});
  plain["LD_DEBUG"] = "libs";
  plain["LD_DEBUG_OUTPUT"] = (*work_ / "plain-loader").string();
  Finished plain_status = must_run({exe().string(), "status"}, plain);
  EXPECT_NE(plain_status.out.find("Codex"), std::string::npos) << plain_status.out;
  std::string plain_loaded;
  for (const auto& f : fs::directory_iterator(*work_))
    if (f.path().filename().string().starts_with("plain-loader")) plain_loaded += read_all(f.path());
  EXPECT_NE(plain_loaded.find("libstdc++"), std::string::npos) << "no loader trace was written";
  for (const char* lib : {"libgtk", "libwebkit2gtk", "libcurl", "libcpp-httplib", "libssl", "libcrypto", "libicu"})
    EXPECT_EQ(plain_loaded.find(lib), std::string::npos) << lib;
}

TEST_F(Package, InstalledWindowOpensOnItsInstalledPage) {
  std::string missing;
  if (!WindowSession::available(&missing)) GTEST_SKIP() << missing << " is not installed";
  testing::ScopedEnv env;
  env.set("ZEPHRA_APP_UNDER_TEST", exe().string());
  const fs::path sandbox = *work_ / "window-sandbox";
  WindowSession session(sandbox);
  session.wait_for_statuses();
  // The page came from the installed data folder, not from the build.
  const std::string url = session.driver().execute("return location.href").get<std::string>();
  EXPECT_NE(url.find((*root_ / "usr/share/zephra-ondara/ui/index.html").string()), std::string::npos) << url;
}

}  // namespace
}  // namespace zephra::e2e
