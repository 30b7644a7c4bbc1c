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

Json model(const std::string& id, Json meta = nullptr) {
  Json m = Json::object({{"id", id}, {"object", "model"}});
  if (!meta.is_null()) m["_codex_metadata"] = std::move(meta);
  m["name"] = model_label(m);
  return m;
}

using testing::keys_of;

TEST(CodexCatalog, OpenAiFamilyFirstWithPriorities) {
  const Json catalog = native_catalog({model("claude-x"), model("O3-mini"), model("gpt-4o"), model("llama")});
  std::vector<std::string> slugs;
  for (const Json& entry : catalog["models"]) slugs.push_back(entry["slug"]);
  EXPECT_EQ(slugs, (std::vector<std::string>{"O3-mini", "gpt-4o", "claude-x", "llama"}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(catalog["models"][i]["priority"], i);
  EXPECT_EQ(keys_of(catalog), std::vector<std::string>{"models"});
}

TEST(CodexCatalog, FixedEntryWithoutMetadata) {
  const Json entry = native_catalog({model("llama-4")})["models"][0];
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
  EXPECT_TRUE(entry["upgrade"].is_null());
}

TEST(CodexCatalog, MetadataCopiesInTheirPlaces) {
  const Json meta = parse_json(R"({
    "slug": "ignored", "display_name": "Ignored", "description": "ignored", "priority": 99, "upgrade": "x",
    "visibility": "hide", "shell_type": "local", "supported_in_api": false,
    "supports_reasoning_effort_updates": true, "truncation_policy": null, "input_modalities": ["text", "image"],
    "base_instructions": "Be brief.", "model_instructions_template": {"a": 1}, "support_verbosity": true,
    "apply_patch_tool_type": "freeform", "supports_parallel_tool_calls": false, "model_instructions": "x",
    "experimental_supported_tools": ["t"], "unknown_member": 1})");
  Json record = model("gpt-6-astra[1m]", meta);
  const Json entry = native_catalog({record})["models"][0];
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
  EXPECT_EQ(entry["priority"], 0);
  EXPECT_EQ(entry["visibility"], "list");
  EXPECT_TRUE(entry["upgrade"].is_null());
  EXPECT_TRUE(entry["truncation_policy"].is_null()) << "a null copy replaces the default in its place";
  EXPECT_EQ(entry["base_instructions"], "Be brief.");
  EXPECT_EQ(entry["input_modalities"], meta["input_modalities"]);
  EXPECT_FALSE(entry.contains("unknown_member"));
}

TEST(CodexCatalog, ReasoningLevelsAreFilteredAndDescribed) {
  const Json meta = parse_json(R"({"supported_reasoning_levels": [
      "low", "low", {"effort": "LOW", "x": 1}, {"effort": "high", "description": ""}, 7, "a b",
      {"description": "no effort"}, {"effort": 5}, null]})");
  const Json entry = native_catalog({model("m", meta)})["models"][0];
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
  const Json entry = native_catalog({model("m", parse_json(R"({"supported_reasoning_levels": [1, "a b"],
      "default_reasoning_level": "low", "supports_reasoning_summaries": false})"))})["models"][0];
  EXPECT_EQ(entry["supported_reasoning_levels"], Json::array());
  EXPECT_FALSE(entry.contains("default_reasoning_level"));
  EXPECT_FALSE(entry.contains("supports_reasoning_summaries"));
  const Json with = native_catalog({model("m", parse_json(R"({"supported_reasoning_levels": ["low"],
      "supports_reasoning_summaries": false})"))})["models"][0];
  EXPECT_EQ(with["supports_reasoning_summaries"], false);
}

TEST(CodexCatalog, ContextWindowIsTheSmallestPositiveInteger) {
  Json first = model("m", parse_json(R"({"context_window": 0, "max_context_window": -5})"));
  first["max_input_tokens"] = true;
  first["context_tokens"] = parse_json("128000.0");
  first["context_length"] = 200000;
  Json entry = native_catalog({first})["models"][0];
  EXPECT_EQ(entry["context_window"], 200000);
  EXPECT_EQ(entry["max_context_window"], 200000);
  EXPECT_TRUE(entry["context_window"].is_number_integer());

  entry = native_catalog(
      {model("m", parse_json(R"({"context_window": 272000, "max_context_window": 128000})"))})["models"][0];
  EXPECT_EQ(entry["context_window"], 128000);
  EXPECT_EQ(entry["max_context_window"], 128000);

  entry = native_catalog(
      {model("m", parse_json(R"({"context_window": "1000", "max_context_window": 1e5})"))})["models"][0];
  EXPECT_FALSE(entry.contains("context_window"));
  EXPECT_FALSE(entry.contains("max_context_window"));
}

TEST(CodexCatalog, TheCatalogSharesNothingWithItsInput) {
  std::vector<Json> models = {model("gpt-x", parse_json(R"({"input_modalities": ["text"]})"))};
  const Json catalog = native_catalog(models);
  models[0]["_codex_metadata"]["input_modalities"].push_back("image");
  EXPECT_EQ(catalog["models"][0]["input_modalities"], Json::array({"text"}));
  EXPECT_EQ(codex_model_catalog(models)["models"][0]["input_modalities"], Json::array({"text", "image"}));
}

// ---- catalog_needs_repair ----

Json complete_catalog() {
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
    catalog["models"][1]["display_name"] = display_name("claude-sonnet-5");
    return json_text(catalog);
  }());
  EXPECT_FALSE(catalog_needs_repair(path));
  write_bytes(path, json_text(complete_catalog()));
  // llama-4 has neither levels nor a context window: only the main models need them.
  EXPECT_FALSE(catalog_needs_repair(path));
  write_bytes(path, "\xEF\xBB\xBF" + json_text(complete_catalog()));
  EXPECT_FALSE(catalog_needs_repair(path)) << "one byte-order mark is allowed";
}

TEST(CatalogRepair, BrokenCatalogsNeedRepair) {
  TempUser user;
  const fs::path path = user.codex_home() / "zephra-models.json";
  EXPECT_TRUE(catalog_needs_repair(path)) << "missing";
  fs::create_directories(user.codex_home() / "folder.json");
  EXPECT_TRUE(catalog_needs_repair(user.codex_home() / "folder.json"));

  auto edited = [](const std::function<void(Json&)>& edit) {
    Json catalog = complete_catalog();
    edit(catalog);
    return json_text(catalog);
  };
  struct Case {
    std::string name, text;
  };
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
  };
  for (const auto& c : cases) {
    write_bytes(path, c.text);
    EXPECT_TRUE(catalog_needs_repair(path)) << c.name;
  }
}

TEST(CatalogRepair, SizeLimitIsFourMebibytes) {
  TempUser user;
  const fs::path path = user.codex_home() / "zephra-models.json";
  std::string text = json_text(complete_catalog());
  text.pop_back();  // the final LF: padding goes inside the object
  text.pop_back();  // "}"
  const std::string close = "\n}\n";
  std::string exact = text + std::string(CATALOG_MAX_BYTES - text.size() - close.size(), ' ') + close;
  ASSERT_EQ(exact.size(), CATALOG_MAX_BYTES);
  write_bytes(path, exact);
  EXPECT_FALSE(catalog_needs_repair(path)) << "exactly 4 MiB is read and checked";

  std::string over = text + std::string(CATALOG_MAX_BYTES + 1 - text.size() - close.size(), ' ') + close;
  write_bytes(path, over);
#ifdef __linux__
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_ACCESS), 0);
#endif
  EXPECT_TRUE(catalog_needs_repair(path));
#ifdef __linux__
  char buffer[4096];
  EXPECT_LE(::read(fd, buffer, sizeof buffer), 0) << "a file over the limit is never opened";
  ::close(fd);
#endif
}

}  // namespace
}  // namespace zephra
