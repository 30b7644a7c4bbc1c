// Non-ASCII folder and file names reach Win32 as the right UTF-16 names: no
// narrow code page anywhere between our UTF-8 text and the file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "core/files.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "testing/test_env.h"
#include "win32_probe.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;

// The same name spelled independently in both encodings, so the expected UTF-16 never comes from
// the converter being tested.
struct NameCase {
  const char* label;
  std::string utf8;
  std::wstring utf16;
};

// Escapes keep the bytes independent of the source file's encoding. For example U+00E1 is C3 A1 in
// UTF-8 and one UTF-16 unit, while U+1F680 is F0 9F 9A 80 and becomes D83D DE80. A \x escape
// swallows any hex digits after it, so a name that continues with 0-9 or a-f needs its literal
// split there.
const NameCase kNames[] = {
    {"Portuguese", "Usu\xC3\xA1rios", L"Usu\u00E1rios"},
    {"PortugueseName", "Jo\xC3\xA3o", L"Jo\u00E3o"},
    {"Chinese", "\xE9\x85\x8D\xE7\xBD\xAE", L"\u914D\u7F6E"},
    {"Emoji", "pasta \xF0\x9F\x9A\x80", L"pasta \U0001F680"},  // a surrogate pair in UTF-16
};

class WidePathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(WidePathTest, ConvertsBothWaysExactly) {
  const fs::path p = platform::path_from_utf8(GetParam().utf8);
  EXPECT_EQ(p.wstring(), GetParam().utf16);
  EXPECT_EQ(platform::path_to_utf8(p), GetParam().utf8);
}

TEST_P(WidePathTest, FilePrimitivesWorkInsideTheFolder) {
  testing::TempUser user;
  // The second level is non-ASCII in each case. The test creates neither level itself, so the
  // write below must create both.
  const fs::path folder = user.root() / platform::path_from_utf8(GetParam().utf8) /
                          platform::path_from_utf8("Jo\xC3\xA3o");
  const fs::path file = folder / platform::path_from_utf8("configura\xC3\xA7\xC3\xA3o.json");

  _atomic_write(file, "{\"nome\": \"Jo\xC3\xA3o\"}\n");
  // The folder exists under its exact UTF-16 name.
  const auto top = wintest::names_in(user.root());
  // Searches the listing instead of comparing all of it, so other entries in the root do no harm.
  EXPECT_NE(std::find(top.begin(), top.end(), GetParam().utf16), top.end());
  // Comparing the whole list also proves that the write left no second file beside the target.
  EXPECT_EQ(wintest::names_in(folder), std::vector<std::wstring>{L"configura\u00E7\u00E3o.json"});

  EXPECT_EQ(_read_json_object(file)["nome"], "Jo\xC3\xA3o");
  EXPECT_EQ(read_text_file(file), "{\"nome\": \"Jo\xC3\xA3o\"}\n");

  // NTFS times count in 100 ns steps, so the value must end in 00 to survive the round trip; one
  // ending in 789 would come back as 700.
  platform::set_modification_time_ns(file, 1'600'000'000'123'456'700LL);
  EXPECT_EQ(platform::modification_time_ns(file), 1'600'000'000'123'456'700LL);

  const std::optional<std::string> backup = _backup(file);
  ASSERT_TRUE(backup.has_value());
  // Only the start of the backup's name is checked; what follows the prefix is left open.
  const std::string expected_prefix = native_path_text(file) + ".bak-zephra-";
  EXPECT_EQ(backup->substr(0, expected_prefix.size()), expected_prefix);
  // The backup's name comes back as UTF-8 text, so it has to go through path_from_utf8 to become a
  // path again.
  EXPECT_EQ(read_bytes(platform::path_from_utf8(*backup)), "{\"nome\": \"Jo\xC3\xA3o\"}\n");
  // The backup must carry the time set on the original, not the time of the copy.
  EXPECT_EQ(platform::modification_time_ns(platform::path_from_utf8(*backup)), 1'600'000'000'123'456'700LL);
  EXPECT_TRUE(wintest::temp_files_in(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Win32, WidePathTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must be unique, hence the separate ASCII label.
                           return std::string(info.param.label);
                         });

TEST(NativePathTextTest, UsesBackslashesAndUtf8) {
  EXPECT_EQ(native_path_text(platform::path_from_utf8("C:/Users/Jo\xC3\xA3o/.codex/config.toml")),
            "C:\\Users\\Jo\xC3\xA3o\\.codex\\config.toml");
}

TEST(WideEnvironmentTest, LocalAppDataWithNonAsciiFolderIsUsable) {
  testing::TempUser user;
  const fs::path local = user.root() / L"Usu\u00E1rios" / L"Jo\u00E3o" / L"AppData" / L"Local";
  user.env().set("LOCALAPPDATA", platform::path_to_utf8(local));
  const fs::path from_env = platform::path_from_utf8(*platform::get_env("LOCALAPPDATA"));
  EXPECT_EQ(from_env.wstring(), local.wstring());
  _atomic_write(from_env / "Zephra" / "connections" / "codex.json", "{}\n");
  // Lists the folder through wide literals: had the variable's value been garbled on the way, this
  // folder would not exist and the list would be empty.
  EXPECT_EQ(wintest::names_in(local / L"Zephra" / L"connections"), std::vector<std::wstring>{L"codex.json"});
}

}  // namespace
}  // namespace zephra
