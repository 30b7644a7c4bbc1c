/*
 * Tests id matching, index validation, recognition of our profiles and the library paths. The
 * index tests create a TempUser before asking for config_library(), because that folder lies under
 * the temporary user's data. They then write exact bytes, call _read_meta and compare either the
 * returned object or the error text.
 */
#include "desktop/library.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/files.h"
#include "core/gateway_roots.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

namespace fs = std::filesystem;
using testing::TempUser;

TEST(ProfileId, MatchesTheWholeTextOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The invalid rows each break one rule. The sixth and seventh of them have the right length of
  // 36: the first has its hyphen moved from index 8 to 9, the second has a "g" at index 7. Others
  // are one character short or long, or have a line break, space or braces around a good id.
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5b-D9cb-469f-a165-70867728950e", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e\n", false},
      {" 0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false},
      {"0f8fad5b_d9cb_469f_a165_70867728950e", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_profile_id(std::string_view(c.text)), c.valid) << c.text;
  // The Json overload answers false for a number and for null instead of throwing.
  EXPECT_FALSE(is_profile_id(Json(42)));
  EXPECT_FALSE(is_profile_id(Json()));
}

// The possible results of reading an index. Each one except ok stands for its own message, so a
// refusal for the wrong reason fails the test too.
enum class Outcome { ok, invalid_library, organization_link, malformed };

struct MetaCase {
  // Also becomes the name of the test, so it must be unique and consist of letters, digits and
  // underscores only, as GoogleTest requires.
  const char* label;
  // The index content, in which each "ID" stands for kId.
  const char* text;
  Outcome outcome;
};

// GoogleTest finds this by its name and argument type and prints the label instead of the raw
// bytes of the struct.
void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.label; }

class ReadMeta : public ::testing::TestWithParam<MetaCase> {};

// Must not contain an upper-case "ID", or the replacement loop below would never end.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST_P(ReadMeta, ValidatesTheIndex) {
  TempUser user;
  const fs::path library = config_library();
  const MetaCase& c = GetParam();
  std::string text = c.text;
  // Searches from the start each time until no "ID" is left. The member name "id" is lower case
  // and stays as it is.
  for (size_t at; (at = text.find("ID")) != std::string::npos;) text.replace(at, 2, kId);
  testing::write_bytes(meta_path(library), text);
  const std::string before = testing::read_bytes(meta_path(library));
  try {
    // Reaching the next line means that the index was accepted, which is right only for
    // Outcome::ok. Every refusal goes to the handler instead.
    Json meta = _read_meta(library);
    EXPECT_EQ(c.outcome, Outcome::ok) << "accepted: " << meta.dump();
    EXPECT_TRUE(meta.contains("entries"));
  } catch (const ZephraEngineError& e) {
    const std::string message = e.what();
    // Chooses the message by the expected outcome, not by the one received, so a mismatch shows
    // both texts.
    switch (c.outcome) {
      case Outcome::ok:
        ADD_FAILURE() << "refused: " << message;
        break;
      case Outcome::invalid_library:
        EXPECT_EQ(message, INVALID_LIBRARY_TEXT);
        break;
      case Outcome::organization_link:
        EXPECT_EQ(message, ORGANIZATION_LINK_TEXT);
        break;
      case Outcome::malformed:
        EXPECT_EQ(message, MALFORMED_JSON_TEXT);
        break;
    }
  }
  // Placed after the handler so that it runs for accepted and refused indexes alike.
  EXPECT_EQ(testing::read_bytes(meta_path(library)), before) << "reading must never write";
}

// The "name" is not checked, so a number passes there. In "id_with_line_break" the raw string
// keeps \n as a JSON escape, so the parsed id has 37 characters and is refused. The "hybrid" rows
// show that empty values count as not set, while non-empty text, true and a filled object count as
// a link. One row has both faults and pins which message comes first.
INSTANTIATE_TEST_SUITE_P(
    Index, ReadMeta,
    ::testing::Values(
        MetaCase{"empty_object", "{}", Outcome::ok},
        MetaCase{"one_entry", R"({"entries": [{"id": "ID", "name": 7, "extra": [1]}], "appliedId": "ID"})",
                 Outcome::ok},
        MetaCase{"upper_case_id", R"({"entries": [{"id": "0F8FAD5B-D9CB-469F-A165-70867728950E"}]})", Outcome::ok},
        MetaCase{"entries_null", R"({"entries": null})", Outcome::invalid_library},
        MetaCase{"entries_number", R"({"entries": 3})", Outcome::invalid_library},
        MetaCase{"entries_object", R"({"entries": {"id": "ID"}})", Outcome::invalid_library},
        MetaCase{"entry_string", R"({"entries": ["ID"]})", Outcome::invalid_library},
        MetaCase{"entry_without_id", R"({"entries": [{"name": "x"}]})", Outcome::invalid_library},
        MetaCase{"id_number", R"({"entries": [{"id": 12}]})", Outcome::invalid_library},
        MetaCase{"id_with_line_break", R"({"entries": [{"id": "ID\n"}]})", Outcome::invalid_library},
        MetaCase{"id_in_braces", R"({"entries": [{"id": "{ID}"}]})", Outcome::invalid_library},
        MetaCase{"hybrid_empty_string", R"({"hybridPointer": ""})", Outcome::ok},
        MetaCase{"hybrid_zero", R"({"hybridPointer": 0})", Outcome::ok},
        MetaCase{"hybrid_false", R"({"hybridPointer": false})", Outcome::ok},
        MetaCase{"hybrid_null", R"({"hybridPointer": null})", Outcome::ok},
        MetaCase{"hybrid_empty_array", R"({"hybridPointer": []})", Outcome::ok},
        MetaCase{"hybrid_empty_object", R"({"hybridPointer": {}})", Outcome::ok},
        MetaCase{"hybrid_text", R"({"hybridPointer": "org-123"})", Outcome::organization_link},
        MetaCase{"hybrid_true", R"({"hybridPointer": true})", Outcome::organization_link},
        MetaCase{"hybrid_object", R"({"hybridPointer": {"org": 1}})", Outcome::organization_link},
        MetaCase{"invalid_entry_beats_hybrid", R"({"hybridPointer": "org", "entries": [{"id": "nope"}]})",
                 Outcome::invalid_library},
        MetaCase{"not_json", "{entries: []}", Outcome::malformed}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReadMetaFile, MissingIndexIsAnEmptyEntryList) {
  TempUser user;
  const Json meta = _read_meta(config_library());
  EXPECT_EQ(meta, Json::parse(R"({"entries": []})"));
  // The empty list exists in memory only; reading must not even create the folder.
  EXPECT_FALSE(fs::exists(config_library()));
}

TEST(ReadMetaFile, EntriesAddedLastAndOtherMembersKeepTheirOrder) {
  TempUser user;
  // The byte-order mark and the CR LF at the end must not make the index unreadable.
  testing::write_bytes(meta_path(config_library()), "\xEF\xBB\xBF{\"zeta\": 1, \"appliedId\": \"x\"}\r\n");
  const Json meta = _read_meta(config_library());
  // Compact text is compared because it shows the order: "entries" is added behind the members
  // that were already there.
  EXPECT_EQ(json_compact(meta), R"({"zeta": 1, "appliedId": "x", "entries": []})");
}

TEST(ReadMetaFile, NonObjectIndexIsRefusedWithTheFileText) {
  TempUser user;
  // Valid JSON of the wrong kind gets a message of its own, different from the one for malformed
  // text.
  testing::write_bytes(meta_path(config_library()), "[1, 2]");
  try {
    _read_meta(config_library());
    FAIL();
  } catch (const ZephraEngineError& e) {
    EXPECT_EQ(e.what(), std::string(NOT_AN_OBJECT_TEXT));
  }
}

TEST(GatewayProfile, RecognisedRootsOnly) {
  const GatewayRoots roots = gateway_roots();
  struct Case {
    Json profile;
    bool ours;
  };
  // The provider is compared exactly, so "Gateway" is not ours even with our address. Both members
  // are needed, and an array is turned down before any member is looked up.
  const Case cases[] = {
      {{{"inferenceProvider", "gateway"}, {"inferenceGatewayBaseUrl", roots.primary}}, true},
      {{{"inferenceProvider", "gateway"}, {"inferenceGatewayBaseUrl", roots.legacy + "/v1/"}}, true},
      {{{"inferenceProvider", "gateway"}, {"inferenceGatewayBaseUrl", "https://other.example"}}, false},
      {{{"inferenceProvider", "Gateway"}, {"inferenceGatewayBaseUrl", roots.primary}}, false},
      {{{"inferenceProvider", "bedrock"}, {"inferenceGatewayBaseUrl", roots.primary}}, false},
      {{{"inferenceGatewayBaseUrl", roots.primary}}, false},
      {Json::object(), false},
      {Json::array(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_gateway_profile(c.profile), c.ours) << c.profile.dump();
}

TEST(LibraryPaths, IndexAndProfileFilesLieInTheLibrary) {
  TempUser user;
  const fs::path library = config_library();
  // Pins the folder as literal names, since the other tests take whatever config_library()
  // returns.
  EXPECT_EQ(library, user.local_app_data() / "Claude-3p" / "configLibrary");
  EXPECT_EQ(meta_path(library), library / "_meta.json");
  EXPECT_EQ(profile_path(library, kId), library / (std::string(kId) + ".json"));
}

}  // namespace
}  // namespace zephra
