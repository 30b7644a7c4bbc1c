// Connecting Claude Desktop end to end: the gateway simulator answers the
// validation and the streamed test, the stand-in app is stopped and started.
#include "desktop/gateway_profile.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/gateway_roots.h"
#include "core/text.h"
#include "desktop/connect_test_fixture.h"
#include "desktop/process_control.h"

namespace zephra {
namespace {

namespace fs = std::filesystem;
using testing::kKey;
using testing::kModel;

// Every member of a newly written profile, 14 in all, in the order it is written. The tests
// compare it as an ordered list, so adding or moving a member in the profile means the same change
// here.
const std::vector<std::string> kProfileMembers = {
    "inferenceProvider",     "inferenceCredentialKind",       "inferenceGatewayBaseUrl",
    "inferenceGatewayApiKey", "inferenceGatewayAuthScheme",   "disableDeploymentModeChooser",
    "deploymentDisplayName", "deploymentDisplaySubtitle",     "inferenceModels",
    "modelDiscoveryEnabled", "modelPrefer1mContext",          "alwaysStartWithDefaultModel",
    "desktopHome",           "isClaudeCodeForDesktopEnabled"};

// Returns the keys in iteration order, which is the order of the members in the file, so a
// comparison with a list checks the order as well as the presence of each member.
std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

using ConnectDesktop = testing::DesktopConnect;

TEST_F(ConnectDesktop, FromNoLibraryWithTheAppClosed) {
  // The key goes in with leading spaces and a trailing line break, while the profile and the state
  // are later compared with the bare kKey, so this call also covers the trimming of pasted input.
  const Json details = configure_claude_desktop(std::string("  ") + kKey + "\n", kModel);

  const Json meta = read_json(index_file());
  ASSERT_EQ(meta["entries"].size(), 1u);
  const std::string id = meta["entries"][0]["id"];
  EXPECT_TRUE(is_profile_id(id));
  // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and a hyphen come
  // before it. That digit holds the UUID version.
  EXPECT_EQ(id[14], '4') << "a version 4 UUID";
  // Comparing compact text makes the member order count. With no index file, reading supplies
  // "entries" first and "appliedId" is added after it.
  EXPECT_EQ(json_compact(meta), json_compact(Json{{"entries", {{{"id", id}, {"name", DISPLAY_NAME}}}},
                                                  {"appliedId", id}}));
  const Json profile = read_json(profile_file(id));
  EXPECT_EQ(member_names(profile), kProfileMembers);
  EXPECT_EQ(profile["inferenceGatewayBaseUrl"], selected_root().base_url);
  EXPECT_EQ(profile["inferenceGatewayApiKey"], kKey);
  // The chosen model must come first in the list, ahead of the other three offered ones.
  EXPECT_EQ(profile["inferenceModels"][0],
            (Json{{"name", kModel}, {"labelOverride", "Claude Sonnet 5"}, {"supports1m", true}, {"prefer1m", true}}));
  EXPECT_EQ(profile["inferenceModels"].size(), 4u);
  // The files are written in the JSON text form.
  EXPECT_EQ(testing::read_bytes(profile_file(id)), json_text(profile));

  EXPECT_EQ(details["ok"], true);
  EXPECT_EQ(details["model"], kModel);
  EXPECT_EQ(details["models_count"], 4);
  EXPECT_EQ(details["config_path"], profile_file(id).string());
  // Neither file existed before, so there was nothing to copy and the member is null. It is still
  // present, as the list of member names below requires.
  EXPECT_EQ(details["backup_path"], nullptr);
  EXPECT_EQ(details["profile_id"], id);
  EXPECT_EQ(details["verification"]["protocol"], "anthropic-sse");
  // A closed app is started too: "reopened" is true although "was_running" is false.
  EXPECT_EQ(json_compact(details["restart"]), R"({"was_running": false, "reopened": true, "gateway_mode": true})");
  EXPECT_EQ(member_names(details),
            (std::vector<std::string>{"ok", "tool", "provider", "model", "models_count", "config_path", "backup_path",
                                      "display_name", "profile_id", "verification", "restart"}));

  EXPECT_EQ(app_.folders(), std::set<std::string>{profile_root().string()});
  const Json state = read_state("claude-desktop");
  EXPECT_EQ(state["api_key"], kKey);
  EXPECT_EQ(state["model"], kModel);
  EXPECT_TRUE(app_.host()->of_kind("close_tree").empty()) << "nothing was running";
}

TEST_F(ConnectDesktop, WhileRunningOnTheAccountTheAppIsRestarted) {
  app_.start();
  // Taken before connecting, so that each process found afterwards can be shown to be a new one.
  const std::set<long long> running = pids();
  const Json details = configure_claude_desktop(kKey, kModel);
  EXPECT_EQ(details["restart"]["was_running"], true);
  EXPECT_EQ(app_.host()->of_kind("close_tree").size(), 1u);
  EXPECT_TRUE(app_.host()->of_kind("force_end").empty());
  for (long long pid : pids()) EXPECT_FALSE(running.count(pid)) << "a fresh start";
  EXPECT_EQ(app_.folders(), std::set<std::string>{profile_root().string()});
}

TEST_F(ConnectDesktop, OtherProvidersProfileStaysButIsNoLongerApplied) {
  const std::string other = "A1B2C3D4-0000-4000-8000-0000000000AA";
  // CR LF line ends and a member unknown to us make any rewrite of this file visible in the byte
  // comparison further down.
  const std::string other_text = "{\r\n  \"inferenceProvider\": \"bedrock\",\r\n  \"region\": \"sa-east-1\"\r\n}\r\n";
  testing::write_bytes(profile_file(other), other_text);
  write_json(index_file(), Json{{"appliedId", other}, {"entries", {{{"id", other}, {"name", "Bedrock"}}}},
                                {"unknownMember", {1, 2}}});
  app_.start();
  // The app already uses the profile folder because the other provider's profile is applied. The
  // folder therefore cannot tell whose profile is active, and the checks below look at "appliedId"
  // instead.
  EXPECT_EQ(app_.folders(), std::set<std::string>{profile_root().string()});

  // Disconnecting in this state is refused, without touching the app.
  const size_t actions = app_.host()->action_count();
  // The count is taken just before the call, since starting the app may have recorded actions of
  // its own. Only an unchanged count shows that the refusal came before any stop or start.
  EXPECT_EQ(expect_engine_error([] { disconnect_claude_desktop(); }), OTHER_PROVIDER_ACTIVE_TEXT);
  EXPECT_EQ(app_.host()->action_count(), actions);

  const Json details = configure_claude_desktop(kKey, kModel);
  const Json meta = read_json(index_file());
  const std::string id = details["profile_id"];
  EXPECT_NE(id, other);
  // "appliedId" gets its new value in its old place, and the unknown member survives at the end.
  EXPECT_EQ(member_names(meta), (std::vector<std::string>{"appliedId", "entries", "unknownMember"}));
  EXPECT_EQ(meta["appliedId"], id);
  EXPECT_EQ(meta["entries"][0], (Json{{"id", other}, {"name", "Bedrock"}}));
  // Our entry is appended after the other provider's, which keeps both its position and its
  // content.
  EXPECT_EQ(meta["entries"][1], (Json{{"id", id}, {"name", DISPLAY_NAME}}));
  EXPECT_EQ(testing::read_bytes(profile_file(other)), other_text);
  // Our profile is new, so the index backup is the one reported.
  ASSERT_TRUE(details["backup_path"].is_string());
  EXPECT_NE(details["backup_path"].get<std::string>().find("_meta.json.bak-zephra-"), std::string::npos);
  EXPECT_EQ(details["restart"]["was_running"], true);
}

TEST_F(ConnectDesktop, FirstOfTwoGatewayProfilesIsReusedAndTheSecondNeverRead) {
  const GatewayRoots roots = gateway_roots();
  const std::string first = "11111111-2222-4333-8444-555555555555";
  const std::string second = "66666666-7777-4888-8999-aaaaaaaaaaaa";
  const std::string plain = "99999999-2222-4333-8444-555555555555";
  // The provider is "gateway" but the address is not one of our roots, so is_gateway_profile is
  // false and the search must go past this first entry.
  write_json(profile_file(plain), Json{{"inferenceProvider", "gateway"},
                                       {"inferenceGatewayBaseUrl", "https://elsewhere.example"}});
  // The older root with a "/v1/" ending still counts as ours, which makes this the profile to
  // reuse. Connecting replaces the address with the selected root, as checked below.
  write_json(profile_file(first), Json{{"keepMe", "yes"},
                                       {"inferenceGatewayBaseUrl", roots.legacy + "/v1/"},
                                       {"inferenceProvider", "gateway"},
                                       {"inferenceModels", Json::array()}});
  // Not even JSON: reading it would fail the whole connection.
  testing::write_bytes(profile_file(second), "{ broken");
  // The broken profile stands after the match on purpose. The search has to stop at the first
  // profile of ours, otherwise it would open the third file and fail.
  write_json(index_file(), Json{{"entries",
                                 {{{"id", plain}, {"name", "Other gateway"}},
                                  {{"id", first}, {"name", "Old name"}, {"pinned", true}},
                                  {{"id", second}, {"name", "Second"}}}}});

  const Json details = configure_claude_desktop(kKey, kModel);
  EXPECT_EQ(details["profile_id"], first);
  const Json meta = read_json(index_file());
  EXPECT_EQ(meta["entries"].size(), 3u);
  // The reused entry is renamed in place: same id, same position, and the extra "pinned" member is
  // kept.
  EXPECT_EQ(meta["entries"][1], (Json{{"id", first}, {"name", DISPLAY_NAME}, {"pinned", true}}));
  const Json profile = read_json(profile_file(first));
  // Existing members keep their places and the missing ones follow in the order of
  // kProfileMembers. Three of these four are in that list, so 11 are appended and the profile ends
  // up with 15 members.
  std::vector<std::string> expected = {"keepMe", "inferenceGatewayBaseUrl", "inferenceProvider", "inferenceModels"};
  for (const std::string& m : kProfileMembers)
    if (std::find(expected.begin(), expected.end(), m) == expected.end()) expected.push_back(m);
  EXPECT_EQ(member_names(profile), expected);
  EXPECT_EQ(profile["keepMe"], "yes");
  EXPECT_EQ(profile["inferenceGatewayBaseUrl"], selected_root().base_url);
  // This profile existed before the connection, so its own backup is the one reported, not that of
  // the index as in the test above.
  EXPECT_NE(details["backup_path"].get<std::string>().find(first + ".json.bak-zephra-"), std::string::npos);
  EXPECT_EQ(testing::read_bytes(profile_file(second)), "{ broken");
}

TEST_F(ConnectDesktop, GatewayModeNeverShownGivesTheTextAfterTheWait) {
  user_.env().set("ZEPHRA_STANDIN_NO_FOLDER", "1");
  DesktopOptions options = app_.options();
  options.timings.mode_wait = std::chrono::milliseconds(1000);
  ScopedDesktopOptions shorter(options);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(expect_engine_error([] { configure_claude_desktop(kKey, kModel); }), GATEWAY_MODE_NOT_SEEN_TEXT);
  // The lower bound shows that the error came after the full wait and not from an earlier step.
  // The steady clock keeps a change of the system time from disturbing the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // The profile is written and applied, the connection remembered.
  const Json meta = read_json(index_file());
  EXPECT_TRUE(is_gateway_profile(read_json(profile_file(meta["appliedId"]))));
  EXPECT_EQ(read_state("claude-desktop")["api_key"], kKey);
  // The app is left running after the timeout. Unlike a failed library write, a mode that is never
  // seen undoes nothing.
  EXPECT_EQ(app_.processes().size(), 3u);
}

TEST_F(ConnectDesktop, RefusalsBeforeTheBackupsWriteNothingAndLeaveTheAppAlone) {
  app_.start();
  const std::set<long long> running = pids();
  // The spacing and the missing final line break are kept in the comparison, so even a rewrite
  // with equal content would be noticed.
  const std::string index_text = "{\"entries\": []}";
  testing::write_bytes(index_file(), index_text);
  struct Case {
    const char* label;
    std::string key;
    std::string model;
  };
  // Four rows fail because of their key and one because of its model, which is paired with the
  // good key. All of them must fail before the first backup is made.
  const Case cases[] = {
      {"refused_key", "zp_test_invalid01", kModel},
      {"malformed_key", "sk-not-ours", kModel},
      {"model_not_offered", kKey, "gpt-6-astra[1m]"},
      {"inference_refused", "zp_test_noinference01", kModel},
      {"stream_error", "zp_test_streamerror01", kModel},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(configure_claude_desktop(c.key, c.model), ZephraEngineError) << c.label;
    EXPECT_EQ(testing::read_bytes(index_file()), index_text) << c.label;
    EXPECT_EQ(backups_of(index_file()), 0u) << c.label;
    // Equal sets mean that the app was neither stopped nor restarted, since a restart would bring
    // new process ids.
    EXPECT_EQ(pids(), running) << c.label;
  }
  // A refused connection is not remembered either: no key or model from the failed attempts may be
  // left in the state.
  EXPECT_TRUE(read_state("claude-desktop").empty());
  EXPECT_EQ(app_.host()->action_count(), 0u);

  // A blocking organization policy, and an organization link, likewise.
  {
    // The machine hive has no policy key, and the user hive has one name outside
    // APP_BEHAVIOR_KEYS, which is enough to block. The scope ends before the next check, so that
    // the policy cannot be the cause of that refusal.
    ScopedPolicyReader policy([](platform::RegistryHive hive) -> std::optional<std::vector<std::string>> {
      if (hive == platform::RegistryHive::current_user) return std::vector<std::string>{"inferenceProvider"};
      return std::nullopt;
    });
    EXPECT_EQ(expect_engine_error([] { configure_claude_desktop(kKey, kModel); }), MANAGED_POLICY_TEXT);
  }
  // This index has no "entries", which is acceptable, so the set "hybridPointer" is what makes
  // _read_meta throw.
  testing::write_bytes(index_file(), R"({"hybridPointer": "org-1"})");
  EXPECT_EQ(expect_engine_error([] { configure_claude_desktop(kKey, kModel); }), ORGANIZATION_LINK_TEXT);
  EXPECT_EQ(pids(), running);
  EXPECT_EQ(app_.host()->action_count(), 0u);
}

TEST(ConnectDesktopProduction, OffWindowsRefusedBeforeAnythingIsWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "runs on Windows";
#else
  testing::TempUser user;
  sim::ScopedSimulatedGateway gateway;
  testing::StandinApp app(user);
  ScopedDesktopOptions production{DesktopOptions{}};
  try {
    configure_claude_desktop(kKey, kModel);
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(WINDOWS_ONLY_TEXT));
  }
  // The folder above the profile library must not exist, so not even an empty directory was
  // created.
  EXPECT_FALSE(fs::exists(user.local_app_data() / "Claude-3p"));
  EXPECT_TRUE(read_state("claude-desktop").empty());
  EXPECT_TRUE(gateway.sim().requests().empty()) << "not even the key was checked";
#endif
}

}  // namespace
}  // namespace zephra
