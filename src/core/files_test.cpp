/*
 * Exercises reading, backing up and replacing configuration files on real files under a TempUser
 * root, down to bytes, permission bits, times and refusal texts. A read resolves links, sweeps the
 * folder, then decodes and parses; a backup and a write both resolve links too, put a hidden
 * temporary file beside the real target and rename it. The tests therefore prepare a folder state,
 * run one of these paths, and check both the result and what is left lying in the folder. Where
 * cleanup is tested, modification times and process ids are chosen on purpose, since the sweeps
 * judge temporary files by them.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <regex>

#include "core/errors.h"
#include "core/temporaries.h"
#include "core/text.h"
#include "platform/fs.h"
#include "testing/system_objects.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// Catches ZephraEngineError alone, so a filesystem_error or a MalformedDataError that escapes
// fails the test instead of passing as a user text. The "<no error>" result makes a missing
// refusal show up in the comparison.
std::string engine_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ZephraEngineError& e) {
    return e.what();
  }
  return "<no error>";
}

// The folder must exist, because directory_iterator throws otherwise. The match is on the ending
// alone, so it also finds temporary files whose names the cleanup would not recognise.
std::vector<std::string> temp_files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".tmp")) out.push_back(name);
  }
  return out;
}

// `user` has to be declared before `dir`, whose initializer calls user.root(). The "cfg" folder is
// not created here, so tests can check that a read leaves it absent and that a write makes it.
class FilesTest : public ::testing::Test {
 protected:
  testing::TempUser user;
  fs::path dir = user.root() / "cfg";
};

TEST_F(FilesTest, ReadJsonObjectCases) {
  EXPECT_EQ(_read_json_object(dir / "missing.json"), Json::object());
  EXPECT_FALSE(fs::exists(dir));  // nothing created

  // The nul_byte case passes its length, 8, for seven characters of JSON and the NUL; without it
  // the string would end at the NUL and be a valid object. In latin1 the lone byte E7 is not valid
  // UTF-8, so decoding fails before parsing and gives the same text as bad JSON.
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: reads
  } cases[] = {
      {"empty", "", std::string(MALFORMED_JSON_TEXT)},
      {"bom_only", "\xEF\xBB\xBF", std::string(MALFORMED_JSON_TEXT)},
      {"spaces", " \n\t ", std::string(MALFORMED_JSON_TEXT)},
      {"array", "[]", std::string(NOT_AN_OBJECT_TEXT)},
      {"null", "null", std::string(NOT_AN_OBJECT_TEXT)},
      {"string", "\"x\"", std::string(NOT_AN_OBJECT_TEXT)},
      {"latin1", "{\"a\": \"\xE7\"}", std::string(MALFORMED_JSON_TEXT)},
      // (not named "nul", which is the null device on Windows)
      {"nul_byte", std::string("{\"a\":1}\0", 8), std::string(MALFORMED_JSON_TEXT)},
      {"bom_crlf", "\xEF\xBB\xBF{\r\n  \"a\": \"b\\r\",\r\n  \"c\": [1]\r\n}\r\n", ""},
  };
  for (const auto& c : cases) {
    fs::path p = dir / c.name;
    write_bytes(p, c.bytes);
    if (c.error.empty()) {
      // The expected value has a carriage return inside the string "b\r", written as an escape in
      // the file. The byte order mark and the CRLF line ends around it must make no difference to
      // the value.
      EXPECT_EQ(_read_json_object(p), parse_json(R"({"a":"b\r","c":[1]})")) << c.name;
    } else {
      EXPECT_EQ(engine_text([&] { _read_json_object(p); }), c.error) << c.name;
    }
    EXPECT_EQ(read_bytes(p), c.bytes) << "a read never changes the file";
  }
}

// A folder in the file's place is named instead (OnlyRegularFilesOfConfigurationSizeAreRead);
// other failures of the system pass through.
TEST_F(FilesTest, ReadJsonObjectPassesFileSystemErrorsThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows answers \"not found\" for a name longer than it allows, so no failure is there to pass "
                  "on (a refused folder, the other one, is not made by a test)";
#endif
  fs::create_directories(dir);
  // The name is 305 characters long, past the usual limit of 255. The system's answer is then
  // neither "no such file" nor "not a directory", so write_target throws it on instead of treating
  // the file as missing and returning an empty object.
  EXPECT_THROW(_read_json_object(dir / (std::string(300, 'x') + ".json")), fs::filesystem_error);
}

TEST_F(FilesTest, JsonTestSuite) {
  ZEPHRA_SKIP_WITHOUT_SHARED_SUITE("JSONTestSuite");
  const fs::path suite = testing::shared_dir() / "JSONTestSuite" / "test_parsing";
  int objects = 0, others = 0, refused = 0, implementation_defined = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = read_bytes(entry.path());
    std::string outcome;
    try {
      _read_json_object(entry.path());
      outcome = "object";
    } catch (const ZephraEngineError& e) {
      outcome = e.what();
    }
    // The suite's prefixes give the verdict: y_ must parse, n_ must be refused, and the rest may
    // go either way. Valid JSON is still refused here when its top level is not an object, so the
    // first character after white space picks the expected outcome.
    if (name.starts_with("y_")) {
      const size_t first = bytes.find_first_not_of(" \t\r\n");
      if (first != std::string::npos && bytes[first] == '{') {
        EXPECT_EQ(outcome, "object") << name;
        ++objects;
      } else {
        EXPECT_EQ(outcome, NOT_AN_OBJECT_TEXT) << name;
        ++others;
      }
    } else if (name.starts_with("n_")) {
      EXPECT_EQ(outcome, MALFORMED_JSON_TEXT) << name;
      ++refused;
    } else {
      EXPECT_TRUE(outcome == "object" || outcome == MALFORMED_JSON_TEXT || outcome == NOT_AN_OBJECT_TEXT) << name;
      ++implementation_defined;
    }
  }
  // The lower bounds catch a suite folder that is empty or half copied, where the loop would pass
  // after checking little or nothing.
  EXPECT_GT(objects, 5);
  EXPECT_GT(others, 50);
  EXPECT_GT(refused, 150);
  EXPECT_GT(implementation_defined, 20);
}

TEST_F(FilesTest, BackupCopiesBytesTimesAndPermissions) {
  EXPECT_EQ(_backup(dir / "absent.json"), std::nullopt);
  const fs::path src = dir / "settings.json";
  const std::string bytes = "{\r\n \"ação\": 1 }\xEF\xBB\xBF";
  write_bytes(src, bytes);
  // The source is made read-only to show that a backup needs no write access to it. The copy gets
  // these same bits from copy_file_metadata, which runs on the temporary file before the rename.
  fs::permissions(src, fs::perms::owner_read | fs::perms::group_read);
  // The added 123456789 ns puts digits below the second, the microsecond and the 100 ns step into
  // the time, so a copy that rounds more coarsely than the platform requires is noticed.
  const long long week_ago = platform::now_unix_nanoseconds() - 7LL * 24 * 3600 * 1000000000LL + 123456789;
  platform::set_modification_time_ns(src, week_ago);

  // The two clock readings bracket the call, so the number in the backup's name has to be a time
  // taken during it, in nanoseconds.
  const long long before = platform::now_unix_nanoseconds();
  const auto backup = _backup(src);
  const long long after = platform::now_unix_nanoseconds();
  ASSERT_TRUE(backup.has_value());
  const fs::path b(*backup);
  EXPECT_EQ(b.parent_path(), src.parent_path());
  std::smatch m;
  const std::string name = b.filename().string();
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(settings\.json\.bak-zephra-([1-9][0-9]*))"))) << name;
  const long long stamp = std::stoll(m[1]);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(read_bytes(b), bytes);
#ifdef _WIN32
  // Windows keeps file times in steps of 100 ns.
  EXPECT_EQ(platform::modification_time_ns(b), week_ago - week_ago % 100);
#else
  EXPECT_EQ(platform::modification_time_ns(b), week_ago);
#endif
  EXPECT_EQ(fs::status(b).permissions(), fs::status(src).permissions());
  EXPECT_EQ(read_bytes(src), bytes);
}

// The first write takes the path for a new file, with folders to create; the second finds an
// existing file and goes through the read-only check and the reuse of its owner bits.
TEST_F(FilesTest, AtomicWriteCreatesFoldersAndKeepsBytes) {
  const fs::path p = dir / "a" / "b" / "config.toml";
  _atomic_write(p, "x = 1\r\ny = 2\n");
  EXPECT_EQ(read_bytes(p), "x = 1\r\ny = 2\n");
  _atomic_write(p, "ação\n");
  EXPECT_EQ(read_bytes(p), "ação\n");
  EXPECT_TRUE(temp_files_in(p.parent_path()).empty());
#ifdef _WIN32
  // Windows files carry no mode bits (access comes from the folder): a new
  // file is a plain one, not marked read-only.
  EXPECT_FALSE(platform::is_read_only(p));
#else
  // A new file carries the attributes of a newly created file, owner-only.
  EXPECT_EQ(fs::status(p).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
}

TEST_F(FilesTest, AtomicWriteIntoAnIrreplaceableDestinationKeepsTheOldState) {
  // Running as root, file modes do not stop a write; a non-empty folder in the
  // destination's place cannot be replaced by a rename, even by root.
  const fs::path p = dir / "config.toml";
  // Writing inner.txt below `p` makes `p` itself a folder, so the destination exists and the
  // failure comes as late as the final rename.
  write_bytes(p / "inner.txt", "keep");
  EXPECT_THROW(_atomic_write(p, "new content"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(p));
  EXPECT_EQ(read_bytes(p / "inner.txt"), "keep");
  // By the time the rename fails the temporary file has been written in full; this checks that
  // publish removes it before passing the error on.
  EXPECT_TRUE(temp_files_in(dir).empty());
}

TEST_F(FilesTest, AtomicWriteFailsCleanlyWhenTheFolderCannotBeMade) {
  write_bytes(dir / "file", "x");
  // A regular file stands where a parent folder is needed. write_target takes such a path as
  // simply absent, so the error comes from create_directories, before a temporary file is written.
  EXPECT_THROW(_atomic_write(dir / "file" / "sub" / "c.json", "{}"), fs::filesystem_error);
  EXPECT_EQ(read_bytes(dir / "file"), "x");
}

TEST_F(FilesTest, OnlyRegularFilesOfConfigurationSizeAreRead) {
  // Each would block, fill memory or slip through if read as it comes; each is
  // refused before a byte is read, naming the file, and left as it was.
  fs::create_directories(dir);
#ifdef _WIN32
  // Windows keeps no FIFOs or devices in folders: its devices are reserved
  // names that open the device from any folder, in any case.
  const fs::path fifo = dir / "nul";
  const fs::path zero = dir / "NUL";
#else
  // Opening a FIFO without a writer would hang the test, so the refusal must come from the file's
  // type. The link to /dev/zero shows that the type is taken from what the link names, while the
  // text names the link.
  const fs::path fifo = dir / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir / "zero.json";
  fs::create_symlink("/dev/zero", zero);
#endif
  const fs::path big = dir / "big.json";
  // The text around the filler takes seven bytes before and two after, so the file is nine bytes
  // over the limit.
  write_bytes(big, "{\"a\": \"" + std::string(MAX_CONFIG_FILE_BYTES, 'x') + "\"}");
  const fs::path boms = dir / "boms.json";
  // One byte order mark is accepted, as the bom_crlf case shows; a second one counts as content
  // and makes the JSON malformed. Reading the raw bytes still succeeds, since decoding is a later
  // step.
  write_bytes(boms, "\xEF\xBB\xBF\xEF\xBB\xBF{}");
  const fs::path just_fits = dir / "fits.json";
  // Two bytes of object and MAX_CONFIG_FILE_BYTES - 2 spaces give exactly the limit, which is
  // still allowed.
  write_bytes(just_fits, "{}" + std::string(MAX_CONFIG_FILE_BYTES - 2, ' '));
  const fs::path folder = dir / "folder.json";
  fs::create_directories(folder);
  const fs::path loop = dir / "loop.json";
  // The link names itself. An empty result means it was made; otherwise the text holds the reason,
  // the loop case is passed over and the test reports itself as skipped after checking the others.
  const std::string no_links = testing::make_symlink("loop.json", loop);

  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {fifo, not_a_regular_file_text(fifo)},
      {zero, not_a_regular_file_text(zero)},
      {big, file_too_large_text(big)},
      {folder, folder_in_place_text(folder)},
      {loop, link_loop_text(loop)},
      {boms, std::string(MALFORMED_JSON_TEXT)},
  };
  for (const auto& c : cases) {
    if (c.path == loop && !no_links.empty()) continue;
    EXPECT_EQ(engine_text([&] { _read_json_object(c.path); }), c.error) << c.path;
    // The same refusals must come from read_file_bytes called directly, so callers that do not
    // want JSON get them too.
    EXPECT_EQ(engine_text([&] { read_file_bytes(c.path); }),
              c.path == boms ? "<no error>" : c.error) << c.path;
  }
  EXPECT_NE(not_a_regular_file_text(fifo).find(native_path_text(fifo)), std::string::npos);
  EXPECT_NE(file_too_large_text(big).find("grande demais"), std::string::npos);
  EXPECT_EQ(_read_json_object(just_fits), Json::object());
#ifndef _WIN32
  EXPECT_TRUE(fs::is_fifo(fifo));
#endif
  EXPECT_EQ(fs::file_size(big), MAX_CONFIG_FILE_BYTES + 9);
  if (!no_links.empty()) GTEST_SKIP() << "the link loop case only: " << no_links;
}

TEST_F(FilesTest, LinkedConfigurationIsWrittenThroughAndStaysALink) {
  const fs::path real = user.root() / "dotfiles" / "codex" / "config.toml";
  write_bytes(real, "model = \"mine\"\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(dir);
  const fs::path link = dir / "config.toml";
  ZEPHRA_SYMLINK_OR_SKIP("../dotfiles/codex/config.toml", link);  // relative, as dotfile managers make them

  EXPECT_TRUE(file_is_present(link));
  EXPECT_EQ(write_target(link).lexically_normal(), real.lexically_normal());
  const auto backup = _backup(link);
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(fs::path(*backup).parent_path().lexically_normal(), real.parent_path().lexically_normal());
  // Following a relative link joins it to the link's folder and leaves "cfg/../dotfiles" in the
  // path; write_target clears that with canonical, and the backup's name is built from the result.
  EXPECT_EQ(backup->find(".."), std::string::npos) << "the path shown is the real one: " << *backup;
  EXPECT_EQ(read_bytes(*backup), "model = \"mine\"\n");
  _atomic_write(link, "model = \"new\"\n");

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../dotfiles/codex/config.toml");
  EXPECT_EQ(read_bytes(real), "model = \"new\"\n");
  EXPECT_TRUE(temp_files_in(real.parent_path()).empty());
  EXPECT_TRUE(temp_files_in(dir).empty());
  EXPECT_EQ(testing::backups_of(link).size(), 0u) << "backups sit beside the real file";
}

TEST_F(FilesTest, DanglingLinkIsRefusedAndLeftAlone) {
  fs::create_directories(dir);
  const fs::path link = dir / "settings.json";
  const fs::path missing = user.root() / "dotfiles" / "settings.json";
  ZEPHRA_SYMLINK_OR_SKIP(missing, link);
  // The text names the link as the caller gave it and the target it points to, so both paths must
  // match.
  const std::string expected = dangling_link_text(link, missing);
  EXPECT_NE(expected.find("não existe"), std::string::npos);
  EXPECT_EQ(engine_text([&] { _read_json_object(link); }), expected);
  EXPECT_EQ(engine_text([&] { _backup(link); }), expected);
  EXPECT_EQ(engine_text([&] { _atomic_write(link, "{}\n"); }), expected);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(missing));
  // Even the missing target's folder is not created, because _atomic_write resolves the link
  // before it calls create_directories.
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(FilesTest, NextWriteRemovesOurStaleTemporaryFilesOnly) {
  const fs::path p = dir / "config.toml";
  _atomic_write(p, "a = 1\n");
  const long long old = platform::now_unix_nanoseconds() - 60LL * 1000000000LL;
  // These names carry no process id, so age decides: a minute old is older than the write's start.
  // The form must match exactly: a leading dot, sixteen lowercase hexadecimal digits and a final
  // ".tmp". Cleanup covers the folder, so the leftover of settings.json goes when config.toml is
  // written.
  struct Leftover {
    std::string name;
    bool ours;
  } leftovers[] = {
      {".config.toml.0123456789abcdef.tmp", true},                     // a killed write
      {".config.toml.bak-zephra-17.fedcba9876543210.tmp", true},       // a killed backup
      {".settings.json.00112233445566ff.tmp", true},                   // another file's write
      {".config.toml.89ABCDEF01234567.tmp", false},                    // not our alphabet
      {".config.toml.0123.tmp", false},                                // too short
      {"config.toml.0123456789abcdef.tmp", false},                     // not hidden
      {".config.toml.0123456789abcdef.tmp.keep", false},
  };
  for (const auto& l : leftovers) {
    write_bytes(dir / l.name, "experimental_bearer_token = \"zp_test_leftover\"\n");
    platform::set_modification_time_ns(dir / l.name, old);
  }
  // One of ours, but newer than the write: it may belong to a write in progress.
  const fs::path fresh = dir / ".config.toml.aaaaaaaaaaaaaaaa.tmp";
  write_bytes(fresh, "x");
  platform::set_modification_time_ns(fresh, platform::now_unix_nanoseconds() + 60LL * 1000000000LL);

  _atomic_write(p, "a = 2\n");
  for (const auto& l : leftovers) EXPECT_EQ(fs::exists(dir / l.name), !l.ours) << l.name;
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(read_bytes(p), "a = 2\n");
}

TEST_F(FilesTest, TemporaryNamesCarryTheWriterAndOnlyAGoneWritersLeftoversGo) {
  const fs::path p = dir / "settings.json";
  _atomic_write(p, "{}\n");
  const std::string gone = std::to_string(testing::ended_process_id());
  const std::string self = std::to_string(platform::current_process_id());
  // Stays in scope to the end of the test, since its id has to belong to a running process during
  // both the read's sweep and the write's.
  const testing::RunningProcess other;
  const std::string running = std::to_string(other.id());
  const long long old = platform::now_unix_nanoseconds() - 60LL * 1000000000LL;
  // The same files go through a read and then a write, so whatever the read removes must also be
  // marked as removed after the write. The id of twenty nines does not fit in 64 bits and must be
  // left alone, not cut down to some other process's id.
  struct Leftover {
    std::string name;
    bool removed_by_a_read;
    bool removed_by_a_write;
  } leftovers[] = {
      {".settings.json." + gone + "-0123456789abcdef.tmp", true, true},             // a killed writer
      {".settings.json.bak-zephra-17." + gone + "-fedcba9876543210.tmp", true, true},  // killed in a backup
      {".settings.json." + running + "-0123456789abcdef.tmp", false, false},  // it runs: a write under way
      {".settings.json." + self + "-0123456789abcdef.tmp", false, false},  // this process writes it
      {".settings.json.0123456789abcdef.tmp", false, true},  // no writer named: only an old one, and only a write
      {".settings.json.x1-0123456789abcdef.tmp", false, false},  // not our form
      {".settings.json.99999999999999999999-0123456789abcdef.tmp", false, false},  // no process id
      {"settings.json." + gone + "-0123456789abcdef.tmp", false, false},
  };
  for (const auto& l : leftovers) {
    write_bytes(dir / l.name, "{\"token\": \"zp_test_leftover\"}\n");
    platform::set_modification_time_ns(dir / l.name, old);
  }
  // A read of the file sweeps its folder.
  ASSERT_TRUE(file_is_present(p));
  for (const auto& l : leftovers) EXPECT_EQ(fs::exists(dir / l.name), !l.removed_by_a_read) << "read: " << l.name;
  _atomic_write(p, "{\"a\": 1}\n");
  for (const auto& l : leftovers) EXPECT_EQ(fs::exists(dir / l.name), !l.removed_by_a_write) << "write: " << l.name;
  // This process's own temporary names carry its id.
  const std::string name = temporary_beside(p).filename().string();
  EXPECT_TRUE(name.starts_with(".settings.json." + self + "-")) << name;
  EXPECT_TRUE(name.ends_with(".tmp")) << name;
}

TEST_F(FilesTest, AFileMarkedReadOnlyIsRefusedByNameAndLeftAsItIs) {
  const fs::path p = dir / "settings.json";
  write_bytes(p, "{\"mine\": true}\n");
  // Windows: the read-only attribute.
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A rename needs access to the folder, not to the old file, so on POSIX the replacement would
  // succeed without this explicit check. The refusal comes before the temporary file is written.
  EXPECT_EQ(engine_text([&] { _atomic_write(p, "{}\n"); }),
            "O arquivo " + p.string() +
                " está marcado como somente leitura e não foi alterado. Se quiser que o Zephra Ondara o altere, "
                "tire essa marcação e tente de novo.");
  EXPECT_EQ(read_bytes(p), "{\"mine\": true}\n");
  EXPECT_TRUE(temp_files_in(dir).empty());
#ifdef _WIN32
  // Without the attribute the file is written.
  fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
#else
  // Read-only for the owner but writable by the group is not locked by the user.
  ::chmod(p.c_str(), 0464);
#endif
  // Mode 0464 lets the group write, so it does not count as read-only. The rewritten file keeps
  // the owner bits alone: 0464 & 0700 = 0400.
  EXPECT_NO_THROW(_atomic_write(p, "{}\n"));
}

TEST_F(FilesTest, RewriteKeepsOwnerBitsAndDropsGroupAndOther) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files carry no owner, group and other bits: access comes from the folder's access "
                  "list (the read-only attribute is tested on its own)";
#else
  using P = fs::perms;
  // `before` is the mode of an existing file, or nothing for a new one; `asked` is the mode passed
  // to the write. Without `asked`, a shared 0644 file becomes 0644 & 0700 = 0600, while an
  // explicit 0644 is set as given even though the old file was 0600.
  struct Case {
    const char* name;
    std::optional<P> before;
    std::optional<unsigned> asked;
    P after;
  } cases[] = {
      {"new", std::nullopt, std::nullopt, P::owner_read | P::owner_write},
      {"shared", P::owner_read | P::owner_write | P::group_read | P::others_read, std::nullopt,
       P::owner_read | P::owner_write},
      {"private", P::owner_read | P::owner_write, std::nullopt, P::owner_read | P::owner_write},
      {"given back", P::owner_read | P::owner_write, 0644u,
       P::owner_read | P::owner_write | P::group_read | P::others_read},
  };
  // A umask of 0 also proves that a new file's 0600 comes from the write itself and not from the
  // environment. The umask belongs to the whole process, so it is put back after the loop for the
  // tests that follow.
  const mode_t old_umask = ::umask(0);  // the given mode is set exactly, whatever the umask
  for (const auto& c : cases) {
    const fs::path p = dir / (std::string(c.name) + ".json");
    if (c.before) {
      write_bytes(p, "{}");
      fs::permissions(p, *c.before);
    }
    _atomic_write(p, "{\"k\": 1}\n", c.asked);
    EXPECT_EQ(fs::status(p).permissions(), c.after) << c.name;
  }
  ::umask(old_umask);
#endif
}

}  // namespace
}  // namespace zephra
