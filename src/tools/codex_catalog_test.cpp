/*
 * Tests both halves of the Codex model catalog: building it from gateway model records, and
 * deciding whether a catalog file on disk has to be rebuilt. The builder tests make records with
 * model(), pass them to native_catalog and compare the JSON entries, including the order of their
 * members. The repair tests start from complete_catalog(), write it or an edited copy under a
 * TempUser's Codex folder, and ask catalog_needs_repair about that path. The two halves meet where
 * a built catalog is written out and must be reported as needing no repair, so a change to what
 * the builder emits has to stay within what the repair check accepts.
 */
#include "tools/codex_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/json.h"
#include "gateway/display_names.h"
#include "testing/test_env.h"

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::TempUser;
using testing::write_bytes;

// Builds a record the way the builder receives it: Codex's own metadata sits under
// "_codex_metadata", and other facts sit beside it on the record. A null meta, the default, leaves
// that member out altogether, so the entry comes out with its fixed values.
Json model(const std::string& id, Json meta = nullptr) {
  Json m = Json::object({{"id", id}, {"object", "model"}});
  if (!meta.is_null()) m["_codex_metadata"] = std::move(meta);
  // Set last because the label is computed from the record itself, which must already hold its id
  // and metadata.
  m["name"] = model_label(m);
  return m;
}

using testing::keys_of;

TEST(CodexCatalog, OpenAiFamilyFirstWithPriorities) {
  // claude-x is given first but lands third: O3-mini and gpt-4o move ahead of it and keep their
  // own order, then claude-x and llama keep theirs. O3-mini also shows that the family prefix is
  // matched without regard to case, while the slug keeps its capital letter.
  const Json catalog = native_catalog({model("claude-x"), model("O3-mini"), model("gpt-4o"), model("llama")});
  std::vector<std::string> slugs;
  for (const Json& entry : catalog["models"]) slugs.push_back(entry["slug"]);
  EXPECT_EQ(slugs, (std::vector<std::string>{"O3-mini", "gpt-4o", "claude-x", "llama"}));
  // Priority is the position after the regrouping, not in the input: O3-mini, second in the input,
  // gets 0, and claude-x, first in the input, gets 2.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(catalog["models"][i]["priority"], i);
  EXPECT_EQ(keys_of(catalog), std::vector<std::string>{"models"});
}

TEST(CodexCatalog, FixedEntryWithoutMetadata) {
  const Json entry = native_catalog({model("llama-4")})["models"][0];
  // The comparison covers order as well as presence. These 13 members are the base of an entry;
  // later tests count on optional members being added after them.
  EXPECT_EQ(keys_of(entry),
            (std::vector<std::string>{"slug", "display_name", "description", "base_instructions",
                                      "supported_reasoning_levels", "shell_type", "visibility",
                                      "supported_in_api", "priority", "support_verbosity",
                                      "truncation_policy", "experimental_supported_tools", "upgrade"}));
  EXPECT_EQ(entry["display_name"], model_label(model("llama-4")));
  EXPECT_EQ(entry["description"], "Modelo Zephra Ondara");
  EXPECT_EQ(entry["base_instructions"], "Help the user complete their programming tasks accurately.");
  EXPECT_EQ(entry["supported_reasoning_levels"], Json::array());
  EXPECT_EQ(entry["shell_type"], "shell_command");
  EXPECT_EQ(entry["visibility"], "list");
  EXPECT_EQ(entry["supported_in_api"], true);
  EXPECT_EQ(entry["support_verbosity"], false);
  EXPECT_EQ(entry["truncation_policy"], parse_json(R"({"mode": "tokens", "limit": 10000})"));
  EXPECT_EQ(entry["experimental_supported_tools"], Json::array());
  // The member is present with a null value, as the key list above shows; it is not left out.
  EXPECT_TRUE(entry["upgrade"].is_null());
}

TEST(CodexCatalog, MetadataCopiesInTheirPlaces) {
  // Mixes the ways metadata can be treated: members the catalog decides for itself (slug, names,
  // priority, upgrade, visibility), members copied when Codex accepts them, a null that must not
  // be copied, and a name the builder does not know.
  const Json meta = parse_json(R"({
    "slug": "ignored", "display_name": "Ignored", "description": "ignored", "priority": 99, "upgrade": "x",
    "visibility": "hide", "shell_type": "local", "supported_in_api": false,
    "supports_reasoning_effort_updates": true, "truncation_policy": null, "input_modalities": ["text", "image"],
    "base_instructions": "Be brief.", "model_instructions_template": {"a": 1}, "support_verbosity": true,
    "apply_patch_tool_type": "freeform", "supports_parallel_tool_calls": false, "model_instructions": "x",
    "experimental_supported_tools": ["t"], "unknown_member": 1})");
  Json record = model("gpt-6-astra[1m]", meta);
  const Json entry = native_catalog({record})["models"][0];
  // Copied members that have a fixed value replace it in place, such as base_instructions in
  // fourth position. The others follow "upgrade" in the builder's order, not the metadata's:
  // supports_reasoning_effort_updates comes before input_modalities in the metadata but ends up
  // last here.
  EXPECT_EQ(keys_of(entry),
            (std::vector<std::string>{
                "slug", "display_name", "description", "base_instructions", "supported_reasoning_levels",
                "shell_type", "visibility", "supported_in_api", "priority", "support_verbosity",
                "truncation_policy", "experimental_supported_tools", "upgrade", "model_instructions_template",
                "model_instructions", "input_modalities", "apply_patch_tool_type",
                "supports_parallel_tool_calls", "supports_reasoning_effort_updates"}));
  EXPECT_EQ(entry["slug"], "gpt-6-astra[1m]");
  EXPECT_EQ(entry["display_name"], model_label(record));
  EXPECT_EQ(entry["description"], "Modelo Zephra Ondara");
  // The metadata asks for 99, but the only model of the list is at position 0.
  EXPECT_EQ(entry["priority"], 0);
  EXPECT_EQ(entry["visibility"], "list");
  EXPECT_TRUE(entry["upgrade"].is_null());
  // Codex refuses a null truncation policy: the default stays in its place.
  EXPECT_EQ(entry["truncation_policy"], parse_json(R"({"mode": "tokens", "limit": 10000})"));
  EXPECT_EQ(entry["base_instructions"], "Be brief.");
  EXPECT_EQ(entry["input_modalities"], meta["input_modalities"]);
  EXPECT_FALSE(entry.contains("unknown_member"));
}

// Each copied member with the values Codex was seen to load and to refuse.
// A refused value leaves the fixed value (members with one) or no member.
TEST(CodexCatalog, CopiesOnlyWhatCodexLoads) {
  // These three are markers for the expected column and are compared with c.expected alone, never
  // with a built entry. They stand for the fixed value, no member, and the metadata's value
  // unchanged.
  const Json kDefault = "<default>";
  const Json kAbsent = "<absent>";
  const Json kCopied = "<copied>";
  // The nesting limit is tested from both sides. In the file a member's value already sits inside
  // the root object, the models array and the entry, which are three levels, so 124 arrays reach a
  // depth of 127 and 125 arrays reach 128. The first is copied and the second is refused.
  const std::string deep = std::string(125, '[') + std::string(125, ']');
  const std::string deep_ok = std::string(124, '[') + std::string(124, ']');
  struct Case {
    const char* member;
    // Held as JSON text and parsed in the loop, so that number forms stay distinct: 10000 is an
    // integer limit, while 10000.0 is a fraction type and is refused although its value is whole.
    std::string value;
    Json expected;
  };
  // The boundaries matter as much as the types. A truncation limit of 9223372036854775807, the
  // largest signed 64-bit integer, is copied and one more is refused; negative limits and extra
  // members pass. Mode, modality and tool names are case-sensitive. Null is judged member by
  // member: apply_patch_tool_type takes it, input_modalities does not.
  const std::vector<Case> cases = {
      {"base_instructions", R"("Be brief.")", kCopied},
      {"base_instructions", R"("")", kCopied},
      {"base_instructions", "null", kDefault},
      {"base_instructions", "42", kDefault},
      {"base_instructions", R"({"text": "x"})", kDefault},
      {"truncation_policy", R"({"mode": "bytes", "limit": 0})", kCopied},
      {"truncation_policy", R"({"mode": "tokens", "limit": -1, "extra": 1})", kCopied},
      {"truncation_policy", R"({"mode": "tokens", "limit": 9223372036854775807})", kCopied},
      {"truncation_policy", "null", kDefault},
      {"truncation_policy", R"("tokens")", kDefault},
      {"truncation_policy", R"({"mode": "chars", "limit": 10})", kDefault},
      {"truncation_policy", R"({"mode": "TOKENS", "limit": 10})", kDefault},
      {"truncation_policy", R"({"mode": "tokens"})", kDefault},
      {"truncation_policy", R"({"mode": "tokens", "limit": 1.5})", kDefault},
      {"truncation_policy", R"({"mode": "tokens", "limit": 10000.0})", kDefault},
      {"truncation_policy", R"({"mode": "tokens", "limit": "10"})", kDefault},
      {"truncation_policy", R"({"mode": "tokens", "limit": 9223372036854775808})", kDefault},
      {"truncation_policy", R"({"mode": null, "limit": 10})", kDefault},
      {"truncation_policy", R"(["tokens", 10])", kDefault},
      {"experimental_supported_tools", R"(["apply_patch", ""])", kCopied},
      {"experimental_supported_tools", "[]", kCopied},
      {"experimental_supported_tools", "null", kDefault},
      {"experimental_supported_tools", R"(["x", 1])", kDefault},
      {"experimental_supported_tools", R"(["x", null])", kDefault},
      {"experimental_supported_tools", R"({"a": 1})", kDefault},
      {"support_verbosity", "true", kCopied},
      {"support_verbosity", "null", kDefault},
      {"support_verbosity", "1", kDefault},
      {"support_verbosity", R"("true")", kDefault},
      {"input_modalities", R"(["text", "image", "audio", "text"])", kCopied},
      {"input_modalities", "[]", kCopied},
      {"input_modalities", "null", kAbsent},
      {"input_modalities", R"("text")", kAbsent},
      {"input_modalities", R"(["text", "video"])", kAbsent},
      {"input_modalities", R"(["TEXT"])", kAbsent},
      {"input_modalities", R"([null])", kAbsent},
      {"apply_patch_tool_type", R"("freeform")", kCopied},
      {"apply_patch_tool_type", "null", kCopied},
      {"apply_patch_tool_type", R"("function")", kAbsent},
      {"apply_patch_tool_type", R"("FREEFORM")", kAbsent},
      {"apply_patch_tool_type", "false", kAbsent},
      {"apply_patch_tool_type", R"({})", kAbsent},
      {"supports_reasoning_effort_updates", "false", kCopied},
      {"supports_reasoning_effort_updates", "null", kAbsent},
      {"supports_reasoning_effort_updates", "0", kAbsent},
      {"supports_reasoning_effort_updates", R"("maybe")", kAbsent},
      // Members Codex does not read take anything its reader can nest.
      {"model_instructions_template", "null", kCopied},
      {"model_instructions_template", R"({"a": [1, "x"]})", kCopied},
      {"model_instructions", "1.5", kCopied},
      {"supports_parallel_tool_calls", R"("sometimes")", kCopied},
      {"supports_parallel_tool_calls", deep_ok, kCopied},
      {"supports_parallel_tool_calls", deep, kAbsent},
      {"model_instructions", deep, kAbsent},
      {"experimental_supported_tools", "[" + deep + "]", kDefault},
  };
  // The same id without metadata gives the reference for kDefault, so this test does not repeat
  // the fixed values.
  const Json fresh = native_catalog({model("gpt-x")})["models"][0];
  for (const auto& c : cases) {
    const Json value = parse_json(c.value);
    const Json entry = native_catalog({model("gpt-x", Json::object({{c.member, value}}))})["models"][0];
    // Cut to 60 characters because the nested cases are 250 characters or longer and would swamp a
    // failure message.
    const std::string context = std::string(c.member) + " = " + c.value.substr(0, 60);
    if (c.expected == kCopied) {
      // ASSERT ends the test before the next line would index a member that is not there.
      ASSERT_TRUE(entry.contains(c.member)) << context;
      EXPECT_EQ(entry[c.member], value) << context;
    } else if (c.expected == kDefault) {
      EXPECT_EQ(entry[c.member], fresh[c.member]) << context;
    } else {
      EXPECT_FALSE(entry.contains(c.member)) << context;
    }
    // Guards against side effects on other members. The bool adds one only when the tested member
    // is optional and was copied: 13 keys stay 13 for support_verbosity and become 14 for an
    // accepted input_modalities.
    EXPECT_EQ(keys_of(entry).size(),
              keys_of(fresh).size() + (entry.contains(c.member) && !fresh.contains(c.member)))
        << context;
    // Holds for the refused values too: whatever the metadata carried, the resulting entry must be
    // one Codex loads.
    EXPECT_TRUE(codex_accepts_entry(entry)) << context;
  }
}

// Once a level is accepted, the metadata's supports_reasoning_summaries is copied in whatever form
// it has, even null or text, and true is written when it is absent. The null case shows that null
// counts as a given value, not as absence.
TEST(CodexCatalog, SummariesFollowTheLevelsAndCodexsReader) {
  struct Case {
    const char* meta;
    Json expected;
  };
  // 130 levels is past the 124 that a member value may have.
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const Case cases[] = {
      {R"({"supported_reasoning_levels": ["low"], "supports_reasoning_summaries": null})", nullptr},
      {R"({"supported_reasoning_levels": ["low"], "supports_reasoning_summaries": "no"})", "no"},
      {R"({"supported_reasoning_levels": ["low"]})", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(native_catalog({model("m", parse_json(c.meta))})["models"][0]["supports_reasoning_summaries"],
              c.expected)
        << c.meta;
  // A value nested too deep is treated like an absent one, so the result is true and the member is
  // not dropped.
  const Json too_deep = native_catalog(
      {model("m", parse_json(R"({"supported_reasoning_levels": ["low"], "supports_reasoning_summaries": )" +
                             deep + "}"))})["models"][0];
  EXPECT_EQ(too_deep["supports_reasoning_summaries"], true);
}

// A gateway list spoiled everywhere still gives a catalog Codex loads.
TEST(CodexCatalog, SpoiledMetadataStillGivesALoadableCatalog) {
  // Each member here has a wrong form or one Codex does not read. The two sizes are 2^63 and 2^64
  // - 1, both past the signed 64-bit range. Of the levels, the empty effort is dropped and "low"
  // survives despite its numeric description, which leaves one level for the default to fall back
  // on.
  const Json spoiled = parse_json(R"({
    "base_instructions": null, "model_instructions_template": null, "model_instructions": null,
    "truncation_policy": {"mode": "tokens", "limit": null}, "experimental_supported_tools": [null],
    "input_modalities": ["video"], "support_verbosity": "auto", "apply_patch_tool_type": "function",
    "supports_parallel_tool_calls": null, "supports_reasoning_effort_updates": null,
    "supported_reasoning_levels": [{"effort": "low", "description": 5}, {"effort": "", "description": "x"}],
    "default_reasoning_level": "turbo", "supports_reasoning_summaries": null,
    "context_window": 9223372036854775808, "max_context_window": 18446744073709551615})");
  Json record = model("gpt-6-astra[1m]", spoiled);
  // Placed on the record beside the metadata, this is the one usable size left, so it decides the
  // context window.
  record["context_length"] = 1000000;
  const Json catalog = native_catalog({record});
  const Json& entry = catalog["models"][0];
  EXPECT_TRUE(codex_accepts_entry(entry)) << json_text(entry);
  EXPECT_EQ(entry["context_window"], 1000000) << "sizes beyond Codex's 64-bit integers do not count";
  // "turbo" is not among the kept levels and neither is "medium", so the first kept level is
  // taken.
  EXPECT_EQ(entry["default_reasoning_level"], "low");
  TempUser user;
  const fs::path path = user.codex_home() / "zephra-models.json";
  write_bytes(path, json_text(catalog));
  // Closes the loop through the disk: the text built from spoiled metadata must also satisfy the
  // stricter repair check, or the catalog would be judged broken right after being written.
  EXPECT_FALSE(catalog_needs_repair(path));
}

TEST(CodexCatalog, ReasoningLevelsAreFilteredAndDescribed) {
  // Nine items go in and three come out. The second "low" is a duplicate; 7, null, the text with a
  // space, the object without an effort and the one with a numeric effort are dropped. A plain
  // string and an object with an effort are both accepted forms.
  const Json meta = parse_json(R"({"supported_reasoning_levels": [
      "low", "low", {"effort": "LOW", "x": 1}, {"effort": "high", "description": ""}, 7, "a b",
      {"description": "no effort"}, {"effort": 5}, null]})");
  const Json entry = native_catalog({model("m", meta)})["models"][0];
  // "LOW" is a different effort from "low" because the keys are case-sensitive; with no known
  // description it is described by its own name. The empty description of "high" is replaced from
  // the table, and the extra member "x" is not carried over.
  EXPECT_EQ(entry["supported_reasoning_levels"], parse_json(R"([
      {"effort": "low", "description": "Baixo: prioriza rapidez"},
      {"effort": "LOW", "description": "LOW"},
      {"effort": "high", "description": "Alto: raciocínio mais aprofundado"}])"));
  EXPECT_EQ(entry["default_reasoning_level"], "low");
  EXPECT_EQ(entry["supports_reasoning_summaries"], true);
}

TEST(CodexCatalog, EffortNames) {
  struct Case {
    std::string effort;
    bool valid;
  };
  // Length is counted in code points, not bytes, with 40 accepted and 41 refused. Numeric
  // characters go beyond decimal digits: a Roman numeral and a fraction pass as well. A letter
  // followed by a combining accent fails because the accent is a code point of its own and is
  // checked separately.
  const Case cases[] = {{std::string(40, 'a'), true},
                        {std::string(41, 'a'), false},
                        {"ação", true},
                        {std::string(39, 'x') + "ç", true},  // 40 code points, 41 bytes
                        {"a b", false},
                        {"a.b", false},
                        {"a\u0301", false},  // combining accent: a mark, not a letter
                        {"x_high-2", true},
                        {"Ⅻ½٣", true},
                        {"日本", true},
                        {"", false},
                        {"a\tb", false},
                        {"emoji😀", false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_effort(c.effort), c.valid) << c.effort;
}

TEST(CodexCatalog, DefaultReasoningLevel) {
  struct Case {
    const char* meta;
    const char* expected;
  };
  // The choice runs in this order: the metadata's default if it is a string naming a kept level,
  // then "medium" if it was kept, then the first kept level. So "xhigh" with low and medium gives
  // "medium", and the array ["high"] is not a string, which gives "low".
  const Case cases[] = {
      {R"({"supported_reasoning_levels": ["low", "high"]})", "low"},
      {R"({"supported_reasoning_levels": ["low", "medium", "high"]})", "medium"},
      {R"({"supported_reasoning_levels": ["low", "medium", "high"], "default_reasoning_level": "high"})",
       "high"},
      {R"({"supported_reasoning_levels": ["low", "medium"], "default_reasoning_level": "xhigh"})", "medium"},
      {R"({"supported_reasoning_levels": ["low", "high"], "default_reasoning_level": ["high"]})", "low"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(native_catalog({model("m", parse_json(c.meta))})["models"][0]["default_reasoning_level"],
              c.expected)
        << c.meta;
}

TEST(CodexCatalog, NoAcceptedLevelWritesNoLevelMembers) {
  // Neither 1 nor "a b" is a valid level, so the list ends up empty. The default and the summaries
  // flag are then left out even though the metadata gives both, since they depend on having a
  // level.
  const Json entry = native_catalog({model("m", parse_json(R"({"supported_reasoning_levels": [1, "a b"],
      "default_reasoning_level": "low", "supports_reasoning_summaries": false})"))})["models"][0];
  EXPECT_EQ(entry["supported_reasoning_levels"], Json::array());
  EXPECT_FALSE(entry.contains("default_reasoning_level"));
  EXPECT_FALSE(entry.contains("supports_reasoning_summaries"));
  const Json with = native_catalog({model("m", parse_json(R"({"supported_reasoning_levels": ["low"],
      "supports_reasoning_summaries": false})"))})["models"][0];
  // With a level kept, an explicit false is copied and not overridden by the true used when the
  // member is absent.
  EXPECT_EQ(with["supports_reasoning_summaries"], false);
}

TEST(CodexCatalog, ContextWindowIsTheSmallestPositiveInteger) {
  // Five candidates are spread over the metadata and the record, and one counts: 0 and -5 are not
  // positive, true is not a number, and 128000.0 is not an integer although it is whole and
  // smaller than 200000.
  Json first = model("m", parse_json(R"({"context_window": 0, "max_context_window": -5})"));
  first["max_input_tokens"] = true;
  first["context_tokens"] = parse_json("128000.0");
  first["context_length"] = 200000;
  Json entry = native_catalog({first})["models"][0];
  EXPECT_EQ(entry["context_window"], 200000);
  EXPECT_EQ(entry["max_context_window"], 200000);
  // Checked apart from the value because a JSON comparison with 200000 would also hold for
  // 200000.0, a form that is refused as a context size.
  EXPECT_TRUE(entry["context_window"].is_number_integer());

  // The smaller size is written to both members, so 272000 does not survive even as the maximum.
  entry = native_catalog(
      {model("m", parse_json(R"({"context_window": 272000, "max_context_window": 128000})"))})["models"][0];
  EXPECT_EQ(entry["context_window"], 128000);
  EXPECT_EQ(entry["max_context_window"], 128000);

  // A numeric string and an exponent form, which parses as a floating-point number, both fail to
  // count. With no candidate left, both members are omitted and no guess is written.
  entry = native_catalog(
      {model("m", parse_json(R"({"context_window": "1000", "max_context_window": 1e5})"))})["models"][0];
  EXPECT_FALSE(entry.contains("context_window"));
  EXPECT_FALSE(entry.contains("max_context_window"));
}

TEST(CodexCatalog, TheCatalogSharesNothingWithItsInput) {
  std::vector<Json> models = {model("gpt-x", parse_json(R"({"input_modalities": ["text"]})"))};
  const Json catalog = native_catalog(models);
  // Changes the input after the catalog was built. The first catalog must still show one modality,
  // while the one built afterwards shows two, which proves that the edit did reach the input.
  models[0]["_codex_metadata"]["input_modalities"].push_back("image");
  EXPECT_EQ(catalog["models"][0]["input_modalities"], Json::array({"text"}));
  EXPECT_EQ(codex_model_catalog(models)["models"][0]["input_modalities"], Json::array({"text", "image"}));
}

// ---- catalog_needs_repair ----

Json complete_catalog() {
  // The repair tests address these entries by position: 0 is the main model, with levels and a
  // context window, and 1 is llama-4 with fixed values only. Changing the ids or their order would
  // make the edits below hit the wrong entry.
  return native_catalog(
      {model("gpt-6-astra[1m]", parse_json(R"({"supported_reasoning_levels": ["low", "medium"],
      "context_window": 1000000})")),
       model("llama-4")});
}

TEST(CatalogRepair, WrittenCatalogIsComplete) {
  TempUser user;
  const fs::path path = user.codex_home() / "zephra-models.json";
  write_bytes(path, json_text(complete_catalog()));
  // A Claude id keeps its own name; a stored name that is its display name is fine.
  write_bytes(path, [] {
    Json catalog = complete_catalog();
    catalog["models"][1]["slug"] = "claude-sonnet-5";
    // For a Claude slug the stored name must equal what display_name gives; the broken cases
    // include the same slug with another name.
    catalog["models"][1]["display_name"] = display_name("claude-sonnet-5");
    return json_text(catalog);
  }());
  EXPECT_FALSE(catalog_needs_repair(path));
  write_bytes(path, json_text(complete_catalog()));
  // llama-4 has neither levels nor a context window: only the main models need them.
  EXPECT_FALSE(catalog_needs_repair(path));
  write_bytes(path, "\xEF\xBB\xBF" + json_text(complete_catalog()));
  EXPECT_FALSE(catalog_needs_repair(path)) << "one byte-order mark is allowed";
  write_bytes(path, [] {
    Json catalog = complete_catalog();
    // A plain value under an unknown name passes; the nested case among the broken catalogs shows
    // the limit on such members.
    catalog["models"][1]["reasoning_summary_format"] = "x";
    return json_text(catalog);
  }());
  EXPECT_FALSE(catalog_needs_repair(path)) << "a member Codex does not know is ignored by Codex";
}

TEST(CatalogRepair, BrokenCatalogsNeedRepair) {
  TempUser user;
  const fs::path path = user.codex_home() / "zephra-models.json";
  // Must run before the loop below writes to this path, while the file does not exist yet.
  EXPECT_TRUE(catalog_needs_repair(path)) << "missing";
  // A directory at the catalog's path exists but cannot be read as a file, and must count as
  // needing repair without an exception.
  fs::create_directories(user.codex_home() / "folder.json");
  EXPECT_TRUE(catalog_needs_repair(user.codex_home() / "folder.json"));

  // Each edit starts from a fresh complete catalog, so a case has one defect and cannot pass
  // because of an earlier edit.
  auto edited = [](const std::function<void(Json&)>& edit) {
    Json catalog = complete_catalog();
    edit(catalog);
    return json_text(catalog);
  };
  struct Case {
    std::string name, text;
  };
  // The raw texts fail before any entry is looked at. The edited ones fail on an entry: rules
  // about levels and context windows are tried on entry 0, because entry 1 is complete without
  // them, and most of the form rules are tried on entry 1.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"array", "[]"},
      {"no models", "{}"},
      {"empty models", R"({"models": []})"},
      {"models not array", R"({"models": {}})"},
      {"not UTF-8", "{\"models\": [\"\xff\"]}"},
      {"malformed", "{\"models\": ["},
      {"entry not object", edited([](Json& c) { c["models"][1] = "x"; })},
      {"slug not text", edited([](Json& c) { c["models"][1]["slug"] = 5; })},
      {"no display_name", edited([](Json& c) { c["models"][1].erase("display_name"); })},
      {"display_name not text", edited([](Json& c) { c["models"][1]["display_name"] = 1; })},
      {"display_name not the Claude name", edited([](Json& c) {
         c["models"][1]["slug"] = "claude-sonnet-5";
         c["models"][1]["display_name"] = "Something Else";
       })},
      {"levels not array", edited([](Json& c) { c["models"][1]["supported_reasoning_levels"] = nullptr; })},
      {"level not object", edited([](Json& c) { c["models"][0]["supported_reasoning_levels"][0] = "low"; })},
      {"level effort empty",
       edited([](Json& c) { c["models"][0]["supported_reasoning_levels"][0]["effort"] = ""; })},
      {"level effort absent",
       edited([](Json& c) { c["models"][0]["supported_reasoning_levels"][0].erase("effort"); })},
      {"main model without context", edited([](Json& c) { c["models"][0].erase("context_window"); })},
      {"main model context 0", edited([](Json& c) { c["models"][0]["context_window"] = 0; })},
      {"main model without levels",
       edited([](Json& c) { c["models"][0]["supported_reasoning_levels"] = Json::array(); })},
      // Catalogs Codex refuses to load (older copies of metadata, hand edits).
      {"truncation_policy null", edited([](Json& c) { c["models"][1]["truncation_policy"] = nullptr; })},
      {"truncation mode unknown",
       edited([](Json& c) { c["models"][1]["truncation_policy"]["mode"] = "chars"; })},
      {"truncation_policy absent", edited([](Json& c) { c["models"][1].erase("truncation_policy"); })},
      {"base_instructions null", edited([](Json& c) { c["models"][1]["base_instructions"] = nullptr; })},
      {"support_verbosity absent", edited([](Json& c) { c["models"][1].erase("support_verbosity"); })},
      {"support_verbosity text", edited([](Json& c) { c["models"][1]["support_verbosity"] = "yes"; })},
      {"tools not text", edited([](Json& c) { c["models"][1]["experimental_supported_tools"] = {1}; })},
      {"modality unknown", edited([](Json& c) { c["models"][1]["input_modalities"] = {"video"}; })},
      {"patch tool unknown", edited([](Json& c) { c["models"][1]["apply_patch_tool_type"] = "function"; })},
      {"effort updates null",
       edited([](Json& c) { c["models"][1]["supports_reasoning_effort_updates"] = nullptr; })},
      {"level without description",
       edited([](Json& c) { c["models"][0]["supported_reasoning_levels"][0].erase("description"); })},
      {"shell_type unknown", edited([](Json& c) { c["models"][1]["shell_type"] = "bash"; })},
      {"visibility absent", edited([](Json& c) { c["models"][1].erase("visibility"); })},
      {"priority beyond 32 bits", edited([](Json& c) { c["models"][1]["priority"] = 2147483648LL; })},
      {"upgrade text", edited([](Json& c) { c["models"][1]["upgrade"] = "gpt-7"; })},
      {"default level empty", edited([](Json& c) { c["models"][0]["default_reasoning_level"] = ""; })},
      {"context beyond 64 bits",
       edited([](Json& c) { c["models"][0]["context_window"] = 9223372036854775808ULL; })},
      {"context fraction", edited([](Json& c) { c["models"][0]["max_context_window"] = 1.5; })},
      // Members Codex reads that we never write: a wrong form stops Codex.
      {"default_verbosity unknown", edited([](Json& c) { c["models"][1]["default_verbosity"] = "loud"; })},
      {"web_search_tool_type unknown",
       edited([](Json& c) { c["models"][1]["web_search_tool_type"] = "html"; })},
      {"model_messages not an object", edited([](Json& c) { c["models"][1]["model_messages"] = 5; })},
      {"context percent text",
       edited([](Json& c) { c["models"][0]["effective_context_window_percent"] = "95"; })},
      {"unknown member nested too deep", edited([](Json& c) {
         Json deep = Json::array();
         // Starts from one empty array and wraps it 124 times, giving 125 levels, one more than a
         // member value may have. The member's name is unknown to Codex, so depth is the sole
         // reason for refusal.
         for (int i = 0; i < 124; ++i) deep = Json::array({deep});
         c["models"][1]["notes"] = deep;
       })},
  };
  for (const auto& c : cases) {
    write_bytes(path, c.text);
    EXPECT_TRUE(catalog_needs_repair(path)) << c.name;
  }
}

TEST(CatalogRepair, SizeLimitIsFourMebibytes) {
  TempUser user;
  const fs::path path = user.codex_home() / "zephra-models.json";
  // Padding a complete catalog keeps its content valid, so the size alone decides the two results
  // below.
  std::string text = json_text(complete_catalog());
  text.pop_back();  // the final LF: padding goes inside the object
  text.pop_back();  // "}"
  const std::string close = "\n}\n";
  // Spaces between the last member and the closing brace are plain JSON whitespace. For a text of
  // 2000 bytes the padding is 4194304 - 2000 - 3 = 4192301 spaces, the 3 being the closing text.
  std::string exact = text + std::string(CATALOG_MAX_BYTES - text.size() - close.size(), ' ') + close;
  ASSERT_EQ(exact.size(), CATALOG_MAX_BYTES);
  write_bytes(path, exact);
  EXPECT_FALSE(catalog_needs_repair(path)) << "exactly 4 MiB is read and checked";

  // The same catalog with one more space, 4194305 bytes in all.
  std::string over = text + std::string(CATALOG_MAX_BYTES + 1 - text.size() - close.size(), ' ') + close;
  write_bytes(path, over);
#ifdef __linux__
  // Non-blocking, so that the read below returns at once when no event is queued; otherwise the
  // passing case would hang.
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Added after the oversized file was written, so the test's own write does not show up as an
  // event.
  ASSERT_GE(inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_ACCESS), 0);
#endif
  EXPECT_TRUE(catalog_needs_repair(path));
#ifdef __linux__
  char buffer[4096];
  // With nothing queued the read returns -1. A positive count would mean the check had opened or
  // read the file instead of refusing it by its size.
  EXPECT_LE(::read(fd, buffer, sizeof buffer), 0) << "a file over the limit is never opened";
  ::close(fd);
#endif
}

}  // namespace
}  // namespace zephra
