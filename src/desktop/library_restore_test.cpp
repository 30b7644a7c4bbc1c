// Failures while the library files are written: both files go back exactly
// as they were, and the app is started again only if it had been running.
#include <gtest/gtest.h>

#include <system_error>

#include "core/errors.h"
#include "desktop/connect_test_fixture.h"
#include "desktop/gateway_profile.h"
#include "desktop/process_control.h"

namespace zephra {
namespace {

namespace fs = std::filesystem;
using testing::kKey;
using testing::kModel;

using RestoreLibrary = testing::DesktopConnect;

// Writes the profile as asked, but the index names another profile: the app
// would not apply ours.
LibraryWriter index_names_another_id() {
  // Both files are really written, so the restore has something to undo. The false id is well
  // formed and the index stays valid JSON, which leaves the comparison of "appliedId" as the check
  // that fails.
  return [](const fs::path& path, std::string_view text) {
    std::string content(text);
    if (path.filename() == "_meta.json") {
      Json meta = parse_json(content);
      meta["appliedId"] = "00000000-0000-4000-8000-000000000000";
      content = json_text(meta);
    }
    _atomic_write(path, content);
  };
}

TEST_F(RestoreLibrary, IndexReadBackNamingAnotherIdRestoresBothFilesAndTheRunningApp) {
  const GatewayRoots roots = gateway_roots();
  const std::string id = "11111111-2222-4333-8444-555555555555";
  // A byte-order mark and CR LF line ends: restored byte for byte.
  const std::string profile_bytes = "\xEF\xBB\xBF{\r\n  \"inferenceProvider\": \"gateway\",\r\n"
                                    "  \"inferenceGatewayBaseUrl\": \"" + roots.primary + "\"\r\n}\r\n";
  // There is no "appliedId" here, so the app runs on the account folder at first and must return
  // to it after the restore.
  const std::string index_bytes =
      "\xEF\xBB\xBF{\"entries\": [{\"id\": \"" + id + "\", \"name\": \"Mine\"}]}\r\n";
  testing::write_bytes(profile_file(id), profile_bytes);
  testing::write_bytes(index_file(), index_bytes);
  app_.start();
  const std::set<long long> before = pids();

  // Replaces the writer only until the end of the test.
  ScopedLibraryWriter writer(index_names_another_id());
  EXPECT_EQ(expect_engine_error([] { configure_claude_desktop(kKey, kModel); }), PROFILE_NOT_CONFIRMED_TEXT);

  EXPECT_EQ(testing::read_bytes(profile_file(id)), profile_bytes);
  EXPECT_EQ(testing::read_bytes(index_file()), index_bytes);
  // Backups and the remembered connection stay.
  EXPECT_EQ(backups_of(profile_file(id)), 1u);
  // The backups are made before the writes and are not removed by the restore, so one copy of each
  // file remains.
  EXPECT_EQ(backups_of(index_file()), 1u);
  EXPECT_EQ(read_state("claude-desktop")["api_key"], kKey);
  // Stopped, then started again: new processes on the account folder.
  EXPECT_EQ(app_.host()->of_kind("close_tree").size(), 1u);
  // A single start means that the app was not launched on the unconfirmed profile; the only launch
  // is the one after the restore.
  EXPECT_EQ(app_.host()->of_kind("start_executable").size(), 1u);
  const std::vector<ProcessInfo> after = app_.wait_for_count(3);
  ASSERT_EQ(after.size(), 3u);
  for (const ProcessInfo& p : after) EXPECT_FALSE(before.count(p.pid));
  // The processes can be there before the folder is in use, so this polls for up to 100 times 20
  // ms, about two seconds, and leaves the verdict to the check below.
  for (int i = 0; i < 100 && app_.folders().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(app_.folders(), std::set<std::string>{account_root().string()});
}

TEST_F(RestoreLibrary, NewFilesAreDeletedAndAClosedAppStaysClosed) {
  ScopedLibraryWriter writer(index_names_another_id());
  EXPECT_EQ(expect_engine_error([] { configure_claude_desktop(kKey, kModel); }), PROFILE_NOT_CONFIRMED_TEXT);
  EXPECT_FALSE(fs::exists(index_file()));
  std::vector<fs::path> left;
  // Also needs the library folder itself to exist, since the iterator throws on a missing
  // directory. Only the files are taken back, and no backups appear because there was nothing to
  // copy.
  for (const auto& entry : fs::directory_iterator(library())) left.push_back(entry.path());
  EXPECT_TRUE(left.empty()) << left.size() << " files left, first: " << (left.empty() ? "" : left[0].string());
  EXPECT_TRUE(app_.host()->of_kind("start_executable").empty());
  // Leaves time for a late launch to show up before the process list is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(app_.processes().empty());
}

TEST_F(RestoreLibrary, FailedProfileWriteRestoresAndPassesTheOperatingSystemErrorOn) {
  const std::string index_bytes = "{\"entries\": [], \"note\": \"keep\"}\n";
  testing::write_bytes(index_file(), index_bytes);
  app_.start();
  // Throws for the profile file and ignores a write of the index, so nothing reaches the disk
  // through this writer.
  ScopedLibraryWriter writer([](const fs::path& path, std::string_view) {
    if (path.filename() != "_meta.json")
      throw fs::filesystem_error("write", path, std::make_error_code(std::errc::permission_denied));
  });
  // Catching this exact type shows that the system error arrives unchanged and is not turned into
  // a ZephraEngineError.
  try {
    configure_claude_desktop(kKey, kModel);
    FAIL();
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::permission_denied);
  }
  EXPECT_EQ(testing::read_bytes(index_file()), index_bytes);
  // The app had been running, so the failure path has to start it again, once.
  EXPECT_EQ(app_.host()->of_kind("start_executable").size(), 1u);
  EXPECT_EQ(app_.wait_for_count(3).size(), 3u);
}

TEST_F(RestoreLibrary, DisconnectWriteFailureRestoresTheIndexAndRestartsTheApp) {
  // Connects with the real writer first. The failing one is installed afterwards, so that only the
  // disconnect is hit.
  configure_claude_desktop(kKey, kModel);
  const std::string index_bytes = testing::read_bytes(index_file());
  // Fails for every path, so the first write of the disconnect already throws.
  ScopedLibraryWriter writer([](const fs::path& path, std::string_view) {
    throw fs::filesystem_error("write", path, std::make_error_code(std::errc::no_space_on_device));
  });
  EXPECT_THROW(disconnect_claude_desktop(), fs::filesystem_error);
  EXPECT_EQ(testing::read_bytes(index_file()), index_bytes);
  EXPECT_EQ(app_.host()->of_kind("start_executable").size(), 2u) << "connect's start, then the restart";
  EXPECT_EQ(app_.wait_for_count(3).size(), 3u);
}

}  // namespace
}  // namespace zephra
