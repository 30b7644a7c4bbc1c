/*
 * Runs configure_codex from the key check to the written files against a simulated gateway, inside
 * a temporary Codex home, and compares config.toml, the model catalog and the saved connection
 * record with exact expectations. Success cases read the files back as bytes and as JSON values;
 * refusal cases check that files and record stay as they were. The last tests make the
 * configuration write fail, by a path that cannot be created or by a locked file, and check that
 * the catalog written just before is undone. The fixture shares one gateway among its tests and
 * gives each test its own user.
 */
#include "tools/codex_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "gateway/validation.h"
#include "memory/store.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"
#include "toml/plain.h"
#include "tools/codex_catalog.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempUser;
using testing::write_bytes;

// Keep the "zp_" start: the refusal test searches error messages for it to notice a key that
// leaked into the text.
const std::string kKey = "zp_test_CodexConfigKey_1";
// Must equal CODEX_DEFAULT_MODEL, because the first test omits the model and still expects this
// one.
const std::string kModel = "gpt-6-astra[1m]";

using testing::keys_of;

// Every entry of the folder, names only, sorted.
std::vector<std::string> listing(const fs::path& folder) {
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a fixed list.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Counts backups by the fixed start of their names, as the rest of the name differs from one
// backup to the next. Each comparison adds 0 or 1.
std::size_t count_prefix(const fs::path& folder, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& name : listing(folder)) n += name.starts_with(prefix);
  return n;
}

// The gateway is static and lives for the whole suite; user_ is an ordinary member, and since
// GoogleTest builds a new fixture object for each test, no test sees another's files.
class Codex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gateway_ = std::make_unique<sim::ScopedSimulatedGateway>(); }
  static void TearDownTestSuite() { gateway_.reset(); }
  fs::path config() const { return user_.codex_home() / "config.toml"; }
  fs::path catalog() const { return user_.codex_home() / "zephra-models.json"; }
  // The base URL expected in the provider entry, built from the running simulation rather than
  // written as a constant.
  std::string api() const { return gateway_->sim().primary_root() + "/v1"; }

  static std::unique_ptr<sim::ScopedSimulatedGateway> gateway_;
  TempUser user_;
};
// Empty until SetUpTestSuite fills it, so nothing may call api() during static initialization.
std::unique_ptr<sim::ScopedSimulatedGateway> Codex::gateway_;

TEST_F(Codex, NoConfigWritesConfigAndCatalog) {
  // The spaces around the key must be trimmed: the provider entry and the record below are both
  // compared with the bare key.
  const Json details = configure_codex(" " + kKey + " ");
  EXPECT_EQ(keys_of(details),
            (std::vector<std::string>{"ok", "tool", "provider", "model", "models_count", "config_path",
                                      "backup_path", "repaired_legacy_profile"}));
  EXPECT_EQ(details["ok"], true);
  EXPECT_EQ(details["tool"], "codex");
  EXPECT_EQ(details["provider"], "zephra");
  EXPECT_EQ(details["model"], kModel);
  // Asks the gateway for the list again, so the expected count and catalog follow the simulation
  // instead of a fixed number.
  const ModelList models = validate_zephra_key(kKey);
  EXPECT_EQ(details["models_count"], models.size()) << "Codex gets every model of the key";
  EXPECT_EQ(details["config_path"], config().string());
  // There was no config.toml to back up, so the path is null rather than an empty string.
  EXPECT_TRUE(details["backup_path"].is_null());
  EXPECT_EQ(details["repaired_legacy_profile"], false);

  const Json plain = toml::parse_to_json(read_bytes(config()));
  EXPECT_EQ(keys_of(plain),
            (std::vector<std::string>{"model", "model_provider", "model_catalog_json", "model_providers"}));
  EXPECT_EQ(plain["model"], kModel);
  EXPECT_EQ(plain["model_provider"], "zephra");
  EXPECT_EQ(plain["model_catalog_json"], testing::forward_slashes(catalog()));
  // The provider table is compared as a whole, so an extra key fails the test just as a missing
  // one does.
  EXPECT_EQ(plain["model_providers"], Json::object({{"zephra", Json::object({
                                                                   {"name", "Zephra Ondara Gateway"},
                                                                   {"base_url", api()},
                                                                   {"experimental_bearer_token", kKey},
                                                                   {"wire_api", "responses"},
                                                                   {"requires_openai_auth", false},
                                                                   {"model_catalog_url", api() + "/models"},
                                                               })}}));
  EXPECT_EQ(read_bytes(catalog()), json_text(codex_model_catalog(models)));
  EXPECT_FALSE(catalog_needs_repair(catalog()));
  // An exact listing also shows that no backup and no temporary file was left behind.
  EXPECT_EQ(listing(user_.codex_home()), (std::vector<std::string>{"config.toml", "zephra-models.json"}));

  // With no file beforehand, the record notes each root key as absent, which differs from a key
  // present with some value.
  const Json record = read_state("codex");
  EXPECT_EQ(record["api_key"], kKey);
  EXPECT_EQ(record["model"], kModel);
  for (const char* key : {"model", "model_provider", "model_catalog_json", "profile"})
    EXPECT_EQ(record["original"]["root"][key]["present"], false) << key;
}

TEST_F(Codex, TheCaptureIsTheUsersConfigurationBeforeOurKeys) {
  // Another provider is active, yet a "zephra" table of the user's own exists, so the capture must
  // take both the root values and that table as they were before the edit.
  write_bytes(config(), "model = \"o3\"\nmodel_provider = \"azure\"\n[model_providers.zephra]\nmine = 1\n");
  configure_codex(kKey, "claude-sonnet-5[1m]");
  // On another provider ("azure"): the previous provider's values, the
  // account's stay unknown.
  EXPECT_FALSE(read_state("codex").contains("original"));
  const Json original = read_state("codex")["previous"];
  EXPECT_EQ(original["root"]["model"]["value"], "o3");
  EXPECT_EQ(original["root"]["model_provider"]["value"], "azure");
  // Only the user's own key is here. Had the capture been taken after the edit, base_url and our
  // other keys would show up too.
  EXPECT_EQ(original["provider"], parse_json(R"({"present": true, "value": {"mine": 1}})"));
  EXPECT_EQ(toml::parse_to_json(read_bytes(config()))["model"], "claude-sonnet-5[1m]");
}

TEST_F(Codex, ApplyingTwiceGivesTheSameFilesAndOneMoreBackupEach) {
  write_bytes(config(), "# mine\n[tui]\nnotifications = true\n");
  configure_codex(kKey, kModel);
  const std::string first_config = read_bytes(config());
  const std::string first_catalog = read_bytes(catalog());
  // The first run found a config.toml to back up but no catalog, hence 1 and 0. The second run
  // finds both files, hence 2 and 1.
  EXPECT_EQ(count_prefix(user_.codex_home(), "config.toml.bak-zephra-"), 1u);
  EXPECT_EQ(count_prefix(user_.codex_home(), "zephra-models.json.bak-zephra-"), 0u);
  const Json details = configure_codex(kKey, kModel);
  EXPECT_EQ(read_bytes(config()), first_config);
  EXPECT_EQ(read_bytes(catalog()), first_catalog);
  EXPECT_EQ(count_prefix(user_.codex_home(), "config.toml.bak-zephra-"), 2u);
  EXPECT_EQ(count_prefix(user_.codex_home(), "zephra-models.json.bak-zephra-"), 1u);
  // The returned path names the second run's backup, which holds what the first run wrote and not
  // the user's first text.
  EXPECT_EQ(read_bytes(details["backup_path"].get<std::string>()), first_config);
}

// Every refusal must come before the first write, whether the cause is the file, the model or the
// key.
TEST_F(Codex, RefusalsWriteAndRecordNothing) {
  struct Case {
    std::string name, text, key, model;
    std::string_view error;
  };
  const std::string not_offered =
      "O modelo selecionado não está disponível neste acesso. Valide a chave novamente.";
  // The refusal says where the text stops being TOML.
  const std::string invalid_at_1_9 =
      "O arquivo TOML existente é inválido (linha 1, coluna 9). Ele foi preservado; corrija a configuração antes "
      "de conectar.";
  const std::string invalid_at_2_1 =
      "O arquivo TOML existente é inválido (linha 2, coluna 1). Ele foi preservado; corrija a configuração antes "
      "de conectar.";
  const std::vector<Case> cases = {
      {"invalid TOML", "model = \n", kKey, kModel, invalid_at_1_9},
      {"repeated key", "a = 1\na = 2\n", kKey, kModel, invalid_at_2_1},
      {"not UTF-8", "model = \"\xff\"\n", kKey, kModel, CODEX_TOML_INVALID_TEXT},
      {"model_providers text", "model_providers = \"x\"\n", kKey, kModel, CODEX_PROVIDERS_INVALID_TEXT},
      {"model_providers array of tables", "[[model_providers]]\nx = 1\n", kKey, kModel,
       CODEX_PROVIDERS_INVALID_TEXT},
      {"provider entry text", "[model_providers]\nzephra = \"x\"\n", kKey, kModel,
       CODEX_PROVIDER_ENTRY_INVALID_TEXT},
      {"profiles text", "profiles = \"x\"\n", kKey, kModel, CODEX_PROFILES_INVALID_TEXT},
      {"other profile selected", "profile = \"work\"\n", kKey, kModel, CODEX_OTHER_PROFILE_TEXT},
      {"legacy profile text", "[profiles]\nzephra = 1\n", kKey, kModel, CODEX_LEGACY_PROFILE_INVALID_TEXT},
      {"model not offered", "", kKey, "gpt-404", not_offered},
      {"GPT models withheld", "", "zp_test_nogpt_key", kModel, not_offered},
      {"refused key", "", "zp_test_quota_key", kModel,
       "O limite de uso desta chave foi atingido. Fale com o suporte."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate user for each case keeps files or a record left by one case from affecting the
    // checks of the next.
    TempUser user;
    const fs::path path = user.codex_home() / "config.toml";
    write_bytes(path, c.text);
    // This text is nothing configure_codex would write, so any rewrite of the catalog shows up in
    // the comparison below.
    write_bytes(user.codex_home() / "zephra-models.json", "old catalog");
    try {
      configure_codex(c.key, c.model);
      // ADD_FAILURE does not leave the test, so the file checks below and the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const ZephraEngineError& e) {
      EXPECT_EQ(e.what(), c.error);
      EXPECT_EQ(std::string(e.what()).find("zp_"), std::string::npos);
    }
    EXPECT_EQ(read_bytes(path), c.text);
    EXPECT_EQ(read_bytes(user.codex_home() / "zephra-models.json"), "old catalog");
    // Two names only: a refusal must not leave even a backup.
    EXPECT_EQ(listing(user.codex_home()), (std::vector<std::string>{"config.toml", "zephra-models.json"}));
    EXPECT_FALSE(fs::exists(_state_path("codex"))) << "nothing recorded";
  }
}

TEST_F(Codex, CatalogReferenceNeverHoldsABackslash) {
  TempUser user;
  // On Linux the backslash is an ordinary character inside one folder name, on Windows it
  // separates two folders. The reference must use a forward slash in both cases.
  const fs::path home = user.root() / "co\\dex home";
  user.env().set("CODEX_HOME", home.string());
  configure_codex(kKey, kModel);
  const std::string reference = toml::parse_to_json(read_bytes(home / "config.toml"))["model_catalog_json"];
  EXPECT_EQ(reference.find('\\'), std::string::npos);
  EXPECT_EQ(reference, testing::forward_slashes(user.root() / "co\\dex home" / "zephra-models.json"));

  // A relative CODEX_HOME stays relative: the reference is not made absolute.
  const fs::path cwd = fs::current_path();
  // The relative CODEX_HOME resolves against the working directory, so this must precede the call.
  // The directory belongs to the whole process and is put back at the end for later tests.
  fs::current_path(user.root());
  user.env().set("CODEX_HOME", "rel\\codex");
  configure_codex(kKey, kModel);
  EXPECT_EQ(toml::parse_to_json(read_bytes(user.root() / "rel\\codex" / "config.toml"))["model_catalog_json"],
            "rel/codex/zephra-models.json");
  fs::current_path(cwd);
}

// The catalog is written before the configuration; when the configuration
// cannot be written, the catalog goes back to what it was.
TEST(CodexWrites, CatalogComesBackWhenTheConfigurationCannotBeWritten) {
  // Calls the writing step directly, with no key or model to check, so this test needs no gateway
  // and no fixture.
  TempUser user;
  const fs::path folder = user.codex_home();
  const fs::path catalog = folder / "zephra-models.json";
  // A configuration path that cannot be created: its folder is a file.
  write_bytes(user.root() / "blocker", "x");
  // Nothing can be created below a regular file, even by root, so the configuration write fails on
  // every platform.
  const fs::path config = user.root() / "blocker" / "config.toml";

  // The mark and the CR LF show how the old content is restored: as text, the mark is dropped
  // while the line end stays as it was.
  write_bytes(catalog, "\xEF\xBB\xBF{\"models\": \"old\"}\r\n");
  EXPECT_THROW(write_catalog_then_config(config, "model = 1\n", catalog, "{\"models\": \"new\"}\n"),
               fs::filesystem_error);
  EXPECT_EQ(read_bytes(catalog), "{\"models\": \"old\"}\r\n")
      << "earlier content, without the byte-order mark";
  // The backup was taken before the catalog was replaced, and undoing the write does not delete
  // it.
  EXPECT_EQ(count_prefix(folder, "zephra-models.json.bak-zephra-"), 1u);
  for (const auto& name : listing(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;

  // Emptying the folder also clears the first round's backup, so the empty listing below speaks
  // for this call alone.
  fs::remove_all(folder);
  fs::create_directories(folder);
  EXPECT_THROW(write_catalog_then_config(config, "model = 1\n", catalog, "{}\n"), fs::filesystem_error);
  EXPECT_TRUE(listing(folder).empty()) << "no catalog before, none after";

  // Bytes that are not UTF-8 go back exactly.
  write_bytes(catalog, "\xff\xfe old");
  EXPECT_THROW(write_catalog_then_config(config, "model = 1\n", catalog, "{}\n"), fs::filesystem_error);
  EXPECT_EQ(read_bytes(catalog), "\xff\xfe old");
}

#ifdef __linux__
// Marks a file immutable (even root cannot replace it) for the guard's life.
class Immutable {
 public:
  // ok_ records whether the flag was really set; the destructor clears it only then, so a failed
  // lock changes nothing.
  explicit Immutable(const fs::path& path) : path_(path) { ok_ = set(true); }
  ~Immutable() {
    if (ok_) set(false);
  }
  bool ok() const { return ok_; }

 private:
  // Reads the current flags first and changes only the immutable bit, so the file's other
  // attributes survive. Returns false when the file cannot be opened or either ioctl fails, as on
  // file systems without such flags or without the needed privilege.
  bool set(bool on) {
    // Read-only is enough for the flag calls, and it is required for unlocking: an immutable file
    // cannot be opened for writing.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path path_;
  bool ok_ = false;
};
#elif defined(_WIN32)
// Held open for the guard's life as another program may hold it: it can be
// read, but not replaced (no FILE_SHARE_DELETE).
class Immutable {
 public:
  explicit Immutable(const fs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Immutable() {
    if (ok()) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with a null handle.
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};
#endif

#if defined(__linux__) || defined(_WIN32)
// Same promise as the test above, but through configure_codex: the locked file can still be read,
// so the call passes every check and fails only when it replaces config.toml.
TEST_F(Codex, ALockedConfigurationPutsTheCatalogBack) {
  const std::string text = "# mine\nmodel = \"o3\"\n";
  write_bytes(config(), text);
  for (bool with_catalog : {true, false}) {
    SCOPED_TRACE(with_catalog ? "earlier catalog" : "no earlier catalog");
    if (with_catalog) write_bytes(catalog(), "\xEF\xBB\xBF{\"models\": []}\n");
    // Taken after the files are prepared and released at the end of each round, so the second
    // round locks the file anew.
    Immutable lock(config());
    if (!lock.ok()) GTEST_SKIP() << "this file system cannot lock a file against root";
    EXPECT_THROW(configure_codex(kKey, kModel), fs::filesystem_error);
    EXPECT_EQ(read_bytes(config()), text);
    if (with_catalog)
      EXPECT_EQ(read_bytes(catalog()), "{\"models\": []}\n");
    else
      EXPECT_FALSE(fs::exists(catalog()));
    for (const auto& name : listing(user_.codex_home())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    // Clears the way for the round without a catalog. In that round there is nothing to remove,
    // which fs::remove does not treat as an error.
    fs::remove(catalog());
  }
  // The backups stay; the record already holds the new connection.
  EXPECT_EQ(count_prefix(user_.codex_home(), "config.toml.bak-zephra-"), 2u);
  // Both rounds found a config.toml, giving 2 backups; only the first round had a catalog, giving
  // 1.
  EXPECT_EQ(count_prefix(user_.codex_home(), "zephra-models.json.bak-zephra-"), 1u);
  EXPECT_EQ(read_state("codex")["model"], kModel);
}
#endif

}  // namespace
}  // namespace zephra
