/*
 * Checks the recognition rules on fixed strings and JSON values, so no app has to be running. Most
 * tests walk a table of inputs with their expected results, and a failing row prints its input.
 * Executable paths and command lines are tried first; the query tests then build on the path rule,
 * since an entry is kept only when its path passes. The folder tests give the path style and the
 * current folder explicitly, which makes both the Windows and the POSIX form testable on either
 * platform.
 */
#include "desktop/processes.h"

#include <gtest/gtest.h>

namespace zephra {
namespace {

TEST(DesktopExecutable, TellsTheAppFromOtherClaudeExecutables) {
  struct Case {
    const char* path;
    bool app;
  };
  // The file name alone does not decide: C:\Tools\Claude.exe is refused. Neither does lying
  // somewhere below the app's folder, as the node_modules and claude-code rows show. The last part
  // must match whole, so both Claude.exe.bak and NotClaude.exe fail even inside a versioned app
  // folder.
  const Case cases[] = {
      {R"(C:\Users\ana\AppData\Local\AnthropicClaude\app-1.2.3\claude.exe)", true},
      {R"(d:\USERS\ANA\APPDATA\LOCAL\ANTHROPICCLAUDE\APP-1.2.3\CLAUDE.EXE)", true},
      {R"(C:\Users\ana\AppData\Local\AnthropicClaude\Claude.exe)", true},
      {R"(C:\Users\ana\AppData\Local\Programs\Claude\Claude.exe)", true},
      {R"(C:\Program Files\WindowsApps\Claude_1.0.0.0_x64__abc\app\Claude.exe)", true},
      {"C:/Users/ana/Claude/app-0.9/Claude.exe", true},
      {"/tmp/u/local/AnthropicClaude/app-1.2.3/Claude.exe", true},
      {R"(C:\Users\ana\AppData\Local\AnthropicClaude\node_modules\x\Claude.exe)", false},
      {R"(C:\Users\ana\AppData\Local\AnthropicClaude\claude-code\Claude.exe)", false},
      {R"(C:\Users\ana\AppData\Roaming\npm\node_modules\claude-code\Claude.exe)", false},
      {R"(C:\Tools\Claude.exe)", false},
      {"Claude.exe", false},
      {R"(C:\Users\ana\AppData\Local\AnthropicClaude\app-1.2.3\Claude.exe.bak)", false},
      {R"(C:\Users\ana\AppData\Local\AnthropicClaude\app-1.2.3\NotClaude.exe)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_desktop_executable(c.path), c.app) << c.path;
}

TEST(UserDataDir, FolderFromTheCommandLine) {
  struct Case {
    const char* line;
    std::optional<std::string> folder;
  };
  // A quote that is never closed, or that closes at once, does not count as quoting: the value is
  // then the run up to white space with its quotes kept, hence "unterminated and ""x. A flag
  // followed directly by a space names nothing and the search goes on, which is how /second is
  // found.
  const Case cases[] = {
      {R"("C:\App\Claude.exe" --type=renderer --user-data-dir="C:\Users\a b\Claude-3p" --x)",
       R"(C:\Users\a b\Claude-3p)"},
      {R"(Claude.exe --user-data-dir=C:\Users\ana\Claude-3p --lang=pt)", R"(C:\Users\ana\Claude-3p)"},
      {"Claude.exe --USER-DATA-DIR=/x/y", "/x/y"},
      {"Claude.exe --user-data-dir=\"unterminated rest", "\"unterminated"},
      {"Claude.exe --user-data-dir=\"\"x y", "\"\"x"},
      {"Claude.exe --user-data-dir= --user-data-dir=/second", "/second"},
      {"Claude.exe --user-data-dir=", std::nullopt},
      {"Claude.exe --type=gpu-process", std::nullopt},
      {"", std::nullopt},
      {"a --user-data-dir=/tab\tafter", "/tab"},
  };
  for (const Case& c : cases) EXPECT_EQ(user_data_dir_from_command_line(c.line), c.folder) << c.line;
}

// Has a form that is_desktop_executable accepts, so an entry using it is never dropped because of
// its path.
constexpr const char* kApp = R"(C:\Users\ana\AppData\Local\AnthropicClaude\app-1.2.3\Claude.exe)";

TEST(ProcessQuery, ShapesOfTheAnswer) {
  EXPECT_TRUE(processes_from_query(Json()).empty());
  EXPECT_TRUE(processes_from_query(Json::array()).empty());

  // A bare object stands for a list of one. It carries all five keys, with null for the absent
  // folder, because to_json must give back an equal value below.
  Json one = {{"pid", 10}, {"parent", 1}, {"path", kApp}, {"created", "t1"}, {"user_data_dir", nullptr}};
  std::vector<ProcessInfo> list = processes_from_query(one);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pid, 10);
  EXPECT_EQ(list[0].parent, 1);
  EXPECT_EQ(list[0].created, "t1");
  EXPECT_FALSE(list[0].user_data_dir.has_value());
  EXPECT_EQ(list[0].to_json(), one);
}

TEST(ProcessQuery, KeepsOnlyTheAppsProcessesInOrder) {
  // Pid 4 falls out for its null path, 5 for its folder, the string for not being an object, and
  // "7" for a pid that is text although its path is good. Pid 6 stays: a folder of the wrong type
  // counts as no folder and does not discard the process.
  const Json answer = Json::parse(R"([
    {"pid": 3, "parent": 1, "path": "C:\\Users\\ana\\AppData\\Local\\AnthropicClaude\\app-1.2.3\\Claude.exe",
     "created": "a", "user_data_dir": "C:\\x"},
    {"pid": 4, "parent": 3, "path": null, "created": "b", "user_data_dir": null},
    {"pid": 5, "parent": 3, "path": "C:\\npm\\node_modules\\claude-code\\Claude.exe", "created": "c"},
    "not an object",
    {"pid": 6, "parent": 3, "path": "C:\\Users\\ana\\AppData\\Local\\AnthropicClaude\\app-1.2.3\\Claude.exe",
     "created": "d", "user_data_dir": 12},
    {"pid": "7", "parent": 3, "path": "C:\\Users\\ana\\AppData\\Local\\AnthropicClaude\\Claude.exe"}
  ])");
  std::vector<ProcessInfo> list = processes_from_query(answer);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].pid, 3);
  EXPECT_EQ(list[0].user_data_dir, std::optional<std::string>("C:\\x"));
  EXPECT_EQ(list[1].pid, 6);
  EXPECT_FALSE(list[1].user_data_dir.has_value());
}

TEST(ProcessQuery, RootsAreProcessesWhoseParentIsNotInTheList) {
  auto p = [](long long pid, std::optional<long long> parent) {
    ProcessInfo info;
    info.pid = pid;
    info.parent = parent;
    info.path = kApp;
    return info;
  };
  // 21 is a root because its parent 1 is not listed, and 30 because it has no parent at all. 20,
  // 22 and 31 hang below listed processes; 20 comes before its parent, so the whole list has to be
  // known before an entry is judged.
  const std::vector<ProcessInfo> list = {p(20, 21), p(21, 1), p(22, 21), p(30, std::nullopt), p(31, 30)};
  std::vector<long long> roots;
  for (const ProcessInfo& r : root_processes(list)) roots.push_back(r.pid);
  EXPECT_EQ(roots, (std::vector<long long>{21, 30}));
  // Two processes that are each other's parent: no root at all.
  EXPECT_TRUE(root_processes({p(1, 2), p(2, 1)}).empty());
}

TEST(ComparableFolder, WindowsForm) {
  // Mixed case on purpose: the part taken from the current folder must come out in lower case too.
  const std::string cwd = R"(C:\Users\Ana\Work)";
  struct Case {
    const char* folder;
    const char* comparable;
  };
  // A path starting with a single backslash takes the drive of the current folder. C:relative is
  // joined to the current folder because the drives agree, while D:relative starts at the root of
  // D. Going up stops at the root, so C:\..\..\x gives c:\x, and a bare root keeps its backslash
  // although other trailing ones are dropped.
  const Case cases[] = {
      {R"(C:\Users\Ana\AppData\Local\Claude-3p)", R"(c:\users\ana\appdata\local\claude-3p)"},
      {"C:/Users/Ana/AppData/Local/Claude-3p/", R"(c:\users\ana\appdata\local\claude-3p)"},
      {R"(c:\users\ana\appdata\local\Claude-3p\\)", R"(c:\users\ana\appdata\local\claude-3p)"},
      {R"(C:\Users\Ana\AppData\Local\.\x\..\Claude-3p)", R"(c:\users\ana\appdata\local\claude-3p)"},
      {R"(C:\\Users\\\Ana)", R"(c:\users\ana)"},
      {"Claude-3p", R"(c:\users\ana\work\claude-3p)"},
      {R"(..\Claude-3p)", R"(c:\users\ana\claude-3p)"},
      {R"(\Data\Claude-3p)", R"(c:\data\claude-3p)"},
      {R"(C:\..\..\x)", R"(c:\x)"},
      {"C:/", R"(c:\)"},
      {R"(\\Server\Share\Users\ÁLVARO\Claude-3p\)", R"(\\server\share\users\álvaro\claude-3p)"},
      {"D:relative", R"(d:\relative)"},
      {"C:relative", R"(c:\users\ana\work\relative)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(comparable_folder(c.folder, PathStyle::windows, cwd), c.comparable) << c.folder;
}

TEST(ComparableFolder, PosixFormKeepsCase) {
  const std::string cwd = "/home/ana/work";
  struct Case {
    const char* folder;
    const char* comparable;
  };
  // Repeated slashes, "." and ".." are resolved as in the Windows form, but claude-3p and
  // Claude-3p remain two different folders.
  const Case cases[] = {
      {"/tmp/u/local/Claude-3p", "/tmp/u/local/Claude-3p"},
      {"/tmp/u/local/Claude-3p/", "/tmp/u/local/Claude-3p"},
      {"/tmp//u/./local/x/../Claude-3p//", "/tmp/u/local/Claude-3p"},
      {"/tmp/u/local/claude-3p", "/tmp/u/local/claude-3p"},
      {"Claude-3p", "/home/ana/work/Claude-3p"},
      {"../Claude-3p", "/home/ana/Claude-3p"},
      {"/", "/"},
      {"/..", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(comparable_folder(c.folder, PathStyle::posix, cwd), c.comparable) << c.folder;
  // Backslashes are ordinary characters in a POSIX name.
  EXPECT_NE(comparable_folder("/tmp/u/Claude-3p", PathStyle::posix, cwd),
            comparable_folder("\\tmp\\u\\Claude-3p", PathStyle::posix, cwd));
}

TEST(LowerCase, FullUnicodeMapping) {
  EXPECT_EQ(lower_case("ANTHROPICCLAUDE"), "anthropicclaude");
  // Ã and Á lie outside ASCII; a mapping of A to Z alone would leave them unchanged, and two
  // spellings of one Windows folder would then compare as different.
  EXPECT_EQ(lower_case("JOÃO\\ÁLVARO"), "joão\\álvaro");
  EXPECT_EQ(lower_case(""), "");
}

}  // namespace
}  // namespace zephra
