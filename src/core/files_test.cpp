#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "core/errors.h"
#include "platform/fs.h"
#include "testing/test_env.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

std::string engine_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ZephraEngineError& e) {
    return e.what();
  }
  return "<no error>";
}

std::vector<std::string> temp_files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".tmp")) out.push_back(name);
  }
  return out;
}

class FilesTest : public ::testing::Test {
 protected:
  testing::TempUser user;
  fs::path dir = user.root() / "cfg";
};

TEST_F(FilesTest, ReadJsonObjectCases) {
  EXPECT_EQ(_read_json_object(dir / "missing.json"), Json::object());
  EXPECT_FALSE(fs::exists(dir));  // nothing created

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
      {"nul", std::string("{\"a\":1}\0", 8), std::string(MALFORMED_JSON_TEXT)},
      {"bom_crlf", "\xEF\xBB\xBF{\r\n  \"a\": \"b\\r\",\r\n  \"c\": [1]\r\n}\r\n", ""},
  };
  for (const auto& c : cases) {
    fs::path p = dir / c.name;
    write_bytes(p, c.bytes);
    if (c.error.empty()) {
      EXPECT_EQ(_read_json_object(p), parse_json(R"({"a":"b\r","c":[1]})")) << c.name;
    } else {
      EXPECT_EQ(engine_text([&] { _read_json_object(p); }), c.error) << c.name;
    }
    EXPECT_EQ(read_bytes(p), c.bytes) << "a read never changes the file";
  }
}

TEST_F(FilesTest, ReadJsonObjectPassesFileSystemErrorsThrough) {
  fs::create_directories(dir / "folder.json");
  EXPECT_THROW(_read_json_object(dir / "folder.json"), fs::filesystem_error);
}

TEST_F(FilesTest, JsonTestSuite) {
  const fs::path suite = testing::shared_dir() / "JSONTestSuite" / "test_parsing";
  if (!fs::exists(suite)) GTEST_SKIP() << "JSONTestSuite not found at " << suite;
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
  fs::permissions(src, fs::perms::owner_read | fs::perms::group_read);
  const long long week_ago = platform::now_unix_nanoseconds() - 7LL * 24 * 3600 * 1000000000LL + 123456789;
  platform::set_modification_time_ns(src, week_ago);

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
  EXPECT_EQ(platform::modification_time_ns(b), week_ago);
  EXPECT_EQ(fs::status(b).permissions(), fs::status(src).permissions());
  EXPECT_EQ(read_bytes(src), bytes);
}

TEST_F(FilesTest, AtomicWriteCreatesFoldersAndKeepsBytes) {
  const fs::path p = dir / "a" / "b" / "config.toml";
  _atomic_write(p, "x = 1\r\ny = 2\n");
  EXPECT_EQ(read_bytes(p), "x = 1\r\ny = 2\n");
  _atomic_write(p, "ação\n");
  EXPECT_EQ(read_bytes(p), "ação\n");
  EXPECT_TRUE(temp_files_in(p.parent_path()).empty());
  // A new file carries the attributes of a newly created file, owner-only.
  EXPECT_EQ(fs::status(p).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(FilesTest, AtomicWriteIntoAnIrreplaceableDestinationKeepsTheOldState) {
  // Running as root, file modes do not stop a write; a non-empty folder in the
  // destination's place cannot be replaced by a rename, even by root.
  const fs::path p = dir / "config.toml";
  write_bytes(p / "inner.txt", "keep");
  EXPECT_THROW(_atomic_write(p, "new content"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(p));
  EXPECT_EQ(read_bytes(p / "inner.txt"), "keep");
  EXPECT_TRUE(temp_files_in(dir).empty());
}

TEST_F(FilesTest, AtomicWriteFailsCleanlyWhenTheFolderCannotBeMade) {
  write_bytes(dir / "file", "x");
  EXPECT_THROW(_atomic_write(dir / "file" / "sub" / "c.json", "{}"), fs::filesystem_error);
  EXPECT_EQ(read_bytes(dir / "file"), "x");
}

}  // namespace
}  // namespace zephra
