// Whole documents: real Codex configurations round-trip byte for byte and
// survive a connect/disconnect-like set/remove cycle with every comment in place.
#include "toml/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_env.h"
#include "toml/errors.h"
#include "toml/plain.h"
#include "toml/tomlplusplus_check.h"

namespace zephra::toml {
namespace {

namespace fs = std::filesystem;

// The repository's samples, plus the shared folder's when present.
std::vector<fs::path> real_configs(std::string_view kind) { return testing::real_config_samples(kind); }

// Lines are cut at LF only, so the CR of a CR LF stays part of the line; a last line without a
// break is taken too.
std::vector<std::string> comment_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const auto hash = line.find('#');
    // Only whole-line comments: a '#' inside a string value is not a comment.
    if (hash != std::string::npos && line.find_first_not_of(" \t") == hash) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// `needles` appear in `haystack` in the same order.
bool in_order(const std::vector<std::string>& needles, const std::vector<std::string>& haystack) {
  // The scan never steps back: each needle is sought after the previous match, so a comment that
  // occurs twice has to be found twice. Extra lines in the haystack are passed over.
  std::size_t at = 0;
  for (const std::string& needle : needles) {
    while (at < haystack.size() && haystack[at] != needle) ++at;
    if (at == haystack.size()) return false;
    ++at;
  }
  return true;
}

// The tests below loop over the samples and would pass without checking anything if the lists were
// empty.
TEST(RealConfigs, ThereAreSamplesToTest) {
  EXPECT_GE(real_configs("codex").size(), 4u);
  EXPECT_GE(real_configs("codex/invalid").size(), 2u);
}

TEST(RealConfigs, RoundTripByteForByte) {
  for (const fs::path& path : real_configs("codex")) {
    const std::string text = testing::read_bytes(path);
    EXPECT_EQ(Document::parse(text).render(), text) << path;
  }
}

TEST(RealConfigs, InvalidSamplesAreRefused) {
  for (const fs::path& path : real_configs("codex/invalid")) {
    EXPECT_THROW(Document::parse(testing::read_bytes(path)), ParseError) << path;
  }
}

// The order of the keys matters: ConnectedTextOfAnEmptyDocument expects the rendered lines in this
// order.
const Json kProvider = {{"name", "Zephra Ondara Gateway"},
                        {"base_url", "https://gateway.example/v1"},
                        {"experimental_bearer_token", "zp_test_x"},
                        {"wire_api", "responses"},
                        {"requires_openai_auth", false},
                        {"model_catalog_url", "https://gateway.example/v1/models"}};

TEST(RealConfigs, SurviveASetRemoveCycleWithEveryCommentInPlace) {
  const char* kRootKeys[] = {"model", "model_provider", "model_catalog_json"};
  for (const fs::path& path : real_configs("codex")) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = testing::read_bytes(path);
    // Two parses of one text: `doc` is edited while `original` keeps the old values to restore
    // from.
    const Document original = Document::parse(text);
    Document doc = Document::parse(text);
    Table& root = doc.root();

    // Connect: three root keys and the provider table.
    root.set("model", "gpt-6-astra");
    root.set("model_provider", "zephra");
    root.set("model_catalog_json", "/home/u/.codex/zephra-models.json");
    // Remembered so that the table is taken out at the end only if this test put it in.
    const bool had_providers = root.contains("model_providers");
    if (!had_providers) root.set("model_providers", Item::table());
    root.get_table("model_providers")->set("zephra", kProvider);

    const std::string connected = doc.render();
    EXPECT_TRUE(in_order(comment_lines(text), comment_lines(connected))) << connected;
    // Fatal, unlike the checks around it: a text that is refused here ends the test before it is
    // parsed again below.
    ASSERT_NO_THROW(check_with_tomlplusplus(connected)) << connected;
    const Json after = parse_to_json(connected);
    EXPECT_EQ(after["model"], "gpt-6-astra");
    EXPECT_EQ(after["model_provider"], "zephra");
    EXPECT_EQ(after["model_providers"]["zephra"], kProvider);
    // Everything else means what it meant.
    Json before = parse_to_json(text), rest = after;
    // These keys leave both sides, since the sample may have had values of its own for them.
    for (const char* key : kRootKeys) {
      before.erase(key);
      rest.erase(key);
    }
    rest["model_providers"].erase("zephra");
    // Without its zephra entry the added table is an empty object, which `before` does not have.
    if (!had_providers) rest.erase("model_providers");
    EXPECT_EQ(rest, before);

    // Disconnect: the old values back, the added keys and tables removed.
    for (const char* key : kRootKeys) {
      if (const Item* old = original.root().get(key)) {
        // The copy carries the old spelling and the decor along with the value, which the byte
        // comparison below depends on.
        root.set(key, old->copy());
      } else {
        root.remove(key);
      }
    }
    root.get_table("model_providers")->remove("zephra");
    if (!had_providers) root.remove("model_providers");
    // The same document object went through both halves, so this checks that its edits undo each
    // other; connect_then_disconnect covers the way through written text.
    EXPECT_EQ(doc.render(), text);
  }
}

// Connect, write, read the written text back, then disconnect (the old
// values back, our entries removed, an emptied model_providers kept): the
// file is what it was, byte for byte.
std::string connect_then_disconnect(const std::string& text) {
  const char* kRootKeys[] = {"model", "model_provider", "model_catalog_json"};
  const Document original = Document::parse(text);
  Document doc = Document::parse(text);
  doc.root().set("model", "gpt-6-astra");
  doc.root().set("model_provider", "zephra");
  doc.root().set("model_catalog_json", "/home/u/.codex/zephra-models.json");
  if (!doc.root().contains("model_providers")) doc.root().set("model_providers", Item::table());
  doc.root().get_table("model_providers")->set("zephra", kProvider);

  // Reading the text back drops what the edited document knew only in memory, so the disconnect
  // has nothing but the written bytes to go by.
  Document written = Document::parse(doc.render());
  Table& root = written.root();
  for (const char* key : kRootKeys) {
    if (const Item* old = original.root().get(key)) {
      root.set(key, old->copy());
    } else {
      root.remove(key);
    }
  }
  // The table stays even when it is now empty. For a text that never had model_providers, it must
  // then render as nothing.
  root.get_table("model_providers")->remove("zephra");
  return written.render();
}

TEST(RealConfigs, ConnectWriteReadDisconnectGivesTheOriginalBack) {
  for (const fs::path& path : real_configs("codex")) {
    const std::string text = testing::read_bytes(path);
    EXPECT_EQ(connect_then_disconnect(text), text) << path;
  }
  // Small edge cases: a parent table that exists only through its child's header, comments before
  // the first table, an empty text, a lone comment, CR LF without a final line break, and a
  // subtable of an array-of-tables element.
  for (const std::string text : {"[model_providers.azure]\nname = \"A\"\n",
                                 "# Codex config\n\n# about t\n[t]\nk = 1\n", "", "model = \"o3\"\n",
                                 "# just a comment\n", "a = 1\r\n\r\n[t]\r\nb = 2", "[[x]]\n[x.y]\n"}) {
    EXPECT_EQ(connect_then_disconnect(text), text) << text;
  }
}

// model_providers gets no header line of its own, as it holds nothing but a subtable; one blank
// line parts the root keys from [model_providers.zephra].
TEST(RealConfigs, ConnectedTextOfAnEmptyDocument) {
  Document doc;
  Table& root = doc.root();
  root.set("model", "gpt-6-astra");
  root.set("model_provider", "zephra");
  root.set("model_catalog_json", "C:/Users/u/.codex/zephra-models.json");
  root.set("model_providers", Item::table());
  root.get_table("model_providers")->set("zephra", kProvider);
  EXPECT_EQ(doc.render(),
            "model = \"gpt-6-astra\"\n"
            "model_provider = \"zephra\"\n"
            "model_catalog_json = \"C:/Users/u/.codex/zephra-models.json\"\n"
            "\n"
            "[model_providers.zephra]\n"
            "name = \"Zephra Ondara Gateway\"\n"
            "base_url = \"https://gateway.example/v1\"\n"
            "experimental_bearer_token = \"zp_test_x\"\n"
            "wire_api = \"responses\"\n"
            "requires_openai_auth = false\n"
            "model_catalog_url = \"https://gateway.example/v1/models\"\n");
}

// None of these texts has a key or a table to attach blanks and comments to, yet they must come
// back exactly, with the line-end style and a missing final line break kept.
TEST(Document, EmptyAndBlankTextsRenderBack) {
  for (const std::string text : {"", "\n", "\r\n", "   ", "# only\n", "# only", "\n\n# x\n\n"}) {
    EXPECT_EQ(Document::parse(text).render(), text);
  }
}

}  // namespace
}  // namespace zephra::toml
