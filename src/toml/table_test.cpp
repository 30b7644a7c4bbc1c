// Editing scenarios, each a text before, an edit and the exact text after.
#include "toml/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errors.h"
#include "toml/document.h"
#include "toml/plain.h"
#include "toml/tomlplusplus_check.h"

namespace zephra::toml {
namespace {

// One row of a suite. `edit` gets the root table of the document parsed from `before` and changes
// it in place; the rendered text must then equal `after` byte for byte, so blanks, comments and
// line ends all count.
struct Scenario {
  const char* name;
  std::string before;
  std::function<void(Table&)> edit;
  std::string after;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Gives a reference into the document itself, so an edit through it shows up in the rendered text.
// A missing key throws with its name instead of returning null, so nested calls such as sub(sub(t,
// "a"), "b") need no checks between them.
Table& sub(Table& table, std::string_view key) {
  Table* child = table.get_table(key);
  if (!child) throw std::runtime_error("no table " + std::string(key));
  return *child;
}

// Runs one row: parse, edit, render, compare, then read the output back. The EXPECT forms do not
// stop at a failure, so a wrong text is still tried with both parsers.
void check(const Scenario& s) {
  // The suites are instantiated without a name generator, so their tests are only numbered; this
  // trace says which scenario failed.
  SCOPED_TRACE(s.name);
  Document doc = Document::parse(s.before);
  s.edit(doc.root());
  const std::string out = doc.render();
  EXPECT_EQ(out, s.after);
  // Whatever we write must read back, with our parser and with toml++.
  EXPECT_NO_THROW(Document::parse(out));
  EXPECT_NO_THROW(check_with_tomlplusplus(out));
}

// One fixture serves the five scenario arrays below; the prefix given at each instantiation tells
// their tests apart.
class EditScenarios : public ::testing::TestWithParam<Scenario> {};
TEST_P(EditScenarios, GiveTheExpectedText) { check(GetParam()); }

// Setting a key that already exists swaps the value and leaves its surroundings: position, blanks,
// trailing comment and the way the key is spelled.
const Scenario kReplace[] = {
    {"replacing a value keeps its blanks and trailing comment", "model = \"a\"   # mine\nother = 1\n",
     [](Table& t) { t.set("model", "gpt-6"); }, "model = \"gpt-6\"   # mine\nother = 1\n"},
    {"replacing a value with another type keeps its decor", "[t]\nx =  1 # n\n",
     [](Table& t) {
       // The integer becomes an array, yet the two blanks after the equals sign and the comment
       // behind the value are expected back unchanged.
       sub(t, "t").set("x", Json::array({"a", "b"}));
     },
     "[t]\nx =  [\"a\", \"b\"] # n\n"},
    {"replacing a value in an inline table keeps its place", "p = { a = 1, b = 2 }\n",
     [](Table& t) { sub(t, "p").set("a", "x"); }, "p = { a = \"x\", b = 2 }\n"},
    {"replacing a dotted key's value keeps the dotted spelling", "a.b = 1 # c\na.c = 2\n",
     [](Table& t) { sub(t, "a").set("b", false); }, "a.b = false # c\na.c = 2\n"},
    {"a table replacing a table keeps the header line and the comment above it",
     "# provider\n[model_providers.zephra] # ours\nauth = \"x\"\nname = \"old\"\n\n[other]\nk = 1\n",
     [](Table& t) {
       Table& providers = sub(t, "model_providers");
       // The copy is detached, so the removal and the two sets below do not touch the document
       // until the copy is moved back in. `auth` goes, `name` keeps its line and `wire_api`
       // follows it, ahead of the blank line before [other].
       Item rebuilt = providers.get("zephra")->copy();
       rebuilt.as_table()->remove("auth");
       rebuilt.as_table()->set("name", "new");
       rebuilt.as_table()->set("wire_api", "responses");
       providers.set("zephra", std::move(rebuilt));
     },
     "# provider\n[model_providers.zephra] # ours\nname = \"new\"\nwire_api = \"responses\"\n\n[other]\nk = "
     "1\n"},
    {"a JSON object replacing an inline table stays inline in place", "[mp]\nz = { a = 1 }  # c\n",
     [](Table& t) {
       // Each inner pair begins with a string, so the braces build an object. The old value was
       // inline, so the new one is written inline too, not as a [mp.z] header.
       sub(t, "mp").set("z", Json{{"b", 2}, {"c", "x"}});
     },
     "[mp]\nz = { b = 2, c = \"x\" }  # c\n"},
};
INSTANTIATE_TEST_SUITE_P(Replace, EditScenarios, ::testing::ValuesIn(kReplace));

// Where new entries land. A key must stay within its own table's lines: a root key written below a
// [header] would be read as part of that table. A new table built from JSON is set off by a blank
// line.
const Scenario kAdd[] = {
    {"a new root key goes after the last root key, before the tables", "# top\nmodel = \"a\"\n\n[t]\nk = 1\n",
     [](Table& t) { t.set("model_provider", "zephra"); },
     "# top\nmodel = \"a\"\nmodel_provider = \"zephra\"\n\n[t]\nk = 1\n"},
    {"a new key in [model_providers.x] goes after that table's last key although tables follow",
     "[model_providers.x]\nname = \"X\"\n\n[model_providers.y]\nname = \"Y\"\n\n[other]\nk = 1\n",
     [](Table& t) { sub(sub(t, "model_providers"), "x").set("base_url", "https://x"); },
     "[model_providers.x]\nname = \"X\"\nbase_url = \"https://x\"\n\n[model_providers.y]\nname = "
     "\"Y\"\n\n[other]\nk = "
     "1\n"},
    {"new root keys above a file that opened with a table stand apart from it",
     "[model_providers.azure]\nname = \"A\"\n", [](Table& t) { t.set("model", "m"); },
     "model = \"m\"\n\n[model_providers.azure]\nname = \"A\"\n"},
    {"a file's opening comment block stays on top of new root keys",
     "# Codex config\n\n# about t\n[t]\nk = 1\n", [](Table& t) { t.set("model", "m"); },
     "# Codex config\n\nmodel = \"m\"\n\n# about t\n[t]\nk = 1\n"},
    {"a new key is indented and spaced like its neighbours", "[t]\n  a=1\n  b=2\n",
     [](Table& t) { sub(t, "t").set("c", 3); }, "[t]\n  a=1\n  b=2\n  c=3\n"},
    {"a new key of a dotted table goes after that table's last dotted key",
     "p.a = 1\nq = 2\np.b = 3\nr = 4\n", [](Table& t) { sub(t, "p").set("c", 5); },
     "p.a = 1\nq = 2\np.b = 3\np.c = 5\nr = 4\n"},
    {"a new sub-table of an existing table comes after its last sub-table",
     "[model_providers.azure]\nname = \"Azure\"\n\n[profiles.x]\nmodel = \"m\"\n",
     [](Table& t) {
       // The new table is placed by its siblings, not by the end of the file: it comes after
       // [model_providers.azure] and before [profiles.x]. With no inline value to replace, the
       // object gets a header.
       sub(t, "model_providers").set("zephra", Json{{"name", "Z"}, {"requires_openai_auth", false}});
     },
     "[model_providers.azure]\nname = \"Azure\"\n\n[model_providers.zephra]\nname = "
     "\"Z\"\nrequires_openai_auth = "
     "false\n\n[profiles.x]\nmodel = \"m\"\n"},
    {"a new root table goes after the last table; one holding only tables gets no header",
     "model = \"a\"\n\n[t]\nk = 1\n",
     [](Table& t) {
       // The parent has to exist before sub() can find it. Once it holds only a table, no
       // [model_providers] line is written for it; the `empty` row below shows that a table with
       // nothing in it does get one.
       t.set("model_providers", Item::table());
       // The doubled braces make `env` an object with one member. It becomes a table with its own
       // header, so it has to come after `name`; a plain key below that header would belong to
       // `env`.
       sub(t, "model_providers").set("zephra", Json{{"name", "Z"}, {"env", {{"A", "1"}}}});
     },
     "model = \"a\"\n\n[t]\nk = 1\n\n[model_providers.zephra]\nname = "
     "\"Z\"\n\n[model_providers.zephra.env]\nA = "
     "\"1\"\n"},
    {"comments after the last table's keys stay with it; a new table goes after them",
     "model = \"a\"\n\n[tui]\nx = 1\n# y = 2\n#z = 3\n",
     [](Table& t) {
       // No blank line parts the two comments from `x = 1`, so they count as the end of [tui].
       // Putting the new header above them would hand them to the wrong table.
       t.set("model_providers", Item::table());
       sub(t, "model_providers").set("zephra", Json{{"name", "Z"}});
     },
     "model = \"a\"\n\n[tui]\nx = 1\n# y = 2\n#z = 3\n\n[model_providers.zephra]\nname = \"Z\"\n"},
    {"a footer set apart by a blank line stays at the end of the file",
     "[tui]\r\nx = 1\r\n# y = 2\r\n\r\n# footer\r\n",
     [](Table& t) {
       // Here a blank line does part the footer from [tui], so the new table goes between them,
       // while `# y = 2` stays above it. The inserted lines, blank ones included, end in CR LF
       // like the rest.
       t.set("new", Json{{"k", 1}});
     },
     "[tui]\r\nx = 1\r\n# y = 2\r\n\r\n[new]\r\nk = 1\r\n\r\n# footer\r\n"},
    {"a last comment without a line break still ends its line before a new table", "[tui]\nx = 1\n# y = 2",
     [](Table& t) {
       // The comment needs a line break added, or the new header would become part of it. The
       // missing final break then passes on to the new last line, `k = 1`.
       t.set("new", Json{{"k", 1}});
     },
     "[tui]\nx = 1\n# y = 2\n\n[new]\nk = 1"},
    {"comments after the last table stay last when only keys are added", "[tui]\nx = 1\n# y = 2\n",
     [](Table& t) { sub(t, "tui").set("z", 3); }, "[tui]\nx = 1\nz = 3\n# y = 2\n"},
    {"an empty new table gets its header", "a = 1\n", [](Table& t) { t.set("empty", Item::table()); },
     "a = 1\n\n[empty]\n"},
    {"a table set into an inline table becomes inline", "p = { a = 1 }\n",
     [](Table& t) {
       // Headers cannot appear inside braces, so the object and whatever it holds are written
       // inline.
       sub(t, "p").set("q", Json{{"x", Json::array({1, 2})}});
     },
     "p = { a = 1, q = { x = [1, 2] } }\n"},
    {"a key added to an empty inline table", "p = {}\n", [](Table& t) { sub(t, "p").set("a", 1); },
     "p = { a = 1 }\n"},
    {"arrays of JSON objects become arrays of inline tables", "",
     [](Table& t) {
       // The array is written as one value on one line, not as [[servers]] blocks. An empty
       // document has no last line to imitate, and the output ends with a line break.
       t.set("servers", Json::array({Json{{"n", 1}}, Json{{"n", 2}}}));
     },
     "servers = [{ n = 1 }, { n = 2 }]\n"},
    {"a key of an implicit table gets that table's header", "[a.b]\nx = 1\n",
     [](Table& t) { sub(t, "a").set("y", 2); }, "[a]\ny = 2\n\n[a.b]\nx = 1\n"},
    {"a table first implied by [a.b] and defined later by [a] takes keys in [a]",
     "[a.b]\nx = 1\n\n[a]\ny = 2\n\n[c]\n", [](Table& t) { sub(t, "a").set("z", 3); },
     "[a.b]\nx = 1\n\n[a]\ny = 2\nz = 3\n\n[c]\n"},
    {"new keys and tables in a new document", "",
     [](Table& t) {
       t.set("model", "gpt-6");
       t.set("model_providers", Item::table());
       sub(t, "model_providers").set("zephra", Json{{"name", "Zephra"}});
       // Set after the table but written above it: root keys are kept together ahead of the first
       // header, whatever the order of the calls.
       t.set("model_provider", "zephra");
     },
     "model = \"gpt-6\"\nmodel_provider = \"zephra\"\n\n[model_providers.zephra]\nname = \"Zephra\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Add, EditScenarios, ::testing::ValuesIn(kAdd));

// What a removal takes along and what it leaves. The comment directly above an entry and the one
// behind its value go with it; a comment set apart by a blank line stays. A table may be spread
// over several dotted lines or headers, and all of them go.
const Scenario kRemove[] = {
    {"the last table, below the comments its neighbour keeps, goes without leaving a blank line",
     "[tui]\nx = 1\n# y = 2\n\n[model_providers.zephra]\nname = \"Z\"\n",
     [](Table& t) { sub(t, "model_providers").remove("zephra"); }, "[tui]\nx = 1\n# y = 2\n"},
    {"profiles.zephra as a [header] table, with the comment right above it",
     "model = \"m\"\n\n# the old gateway profile\n[profiles.zephra]\nmodel = \"z\"\n\n[profiles.work]\nmodel "
     "= \"w\"\n",
     [](Table& t) { sub(t, "profiles").remove("zephra"); },
     "model = \"m\"\n\n[profiles.work]\nmodel = \"w\"\n"},
    {"profiles.zephra as dotted keys",
     "model = 1\nprofiles.zephra.model = \"z\"\nprofiles.work.model = \"w\"\n"
     "profiles.zephra.x = 2\n[t]\n",
     [](Table& t) { sub(t, "profiles").remove("zephra"); }, "model = 1\nprofiles.work.model = \"w\"\n[t]\n"},
    {"profiles.zephra as an inline table",
     "[profiles]\nzephra = { model = \"z\" }  # z\nwork = { model = \"w\" }\n",
     [](Table& t) { sub(t, "profiles").remove("zephra"); }, "[profiles]\nwork = { model = \"w\" }\n"},
    {"profiles.zephra inline in a dotted key", "profiles.zephra = { model = \"z\" }\nprofiles.w = 1\n",
     [](Table& t) { sub(t, "profiles").remove("zephra"); }, "profiles.w = 1\n"},
    {"a whole table with its sub-tables",
     "[profiles]\n[profiles.zephra]\nm = 1\n[profiles.zephra.sub]\nn = 2\n[x]\n",
     [](Table& t) { t.remove("profiles"); }, "[x]\n"},
    {"a table left empty by removing dotted keys keeps its key", "profiles.zephra.model = \"z\"\n",
     [](Table& t) { sub(t, "profiles").remove("zephra"); }, "profiles = {}\n"},
    {"an implicit table left empty renders nothing", "a = 1\n\n[mp.zephra]\nname = \"z\"\n",
     [](Table& t) { sub(t, "mp").remove("zephra"); }, "a = 1\n"},
    {"a table that becomes the first line sheds the blank lines above it", "a = 1\nb = 2\n\n\n[t]\nk = 1\n",
     [](Table& t) {
       // With both keys gone, the two blank lines that stood above [t] would open the file, so
       // they are dropped as well.
       t.remove("a");
       t.remove("b");
     },
     "[t]\nk = 1\n"},
    {"comments separated by a blank line stay", "a = 1\n\n# banner\n\n# about b\nb = 2\n\nc = 3\n",
     [](Table& t) { t.remove("b"); }, "a = 1\n\n# banner\n\nc = 3\n"},
    {"a removed table's banner stays when a blank line separates it",
     "a = 1\n\n#####\n# Profiles\n#####\n\n[profiles.zephra]\nm = 1\n\n[z]\n",
     [](Table& t) { t.remove("profiles"); }, "a = 1\n\n#####\n# Profiles\n#####\n\n[z]\n"},
    {"a banner kept from a removed sub-table stays when its emptied parent goes too",
     "a = 1\n\n# Profiles\n\n[profiles.zephra]\nm = 1\n\n[z]\n",
     [](Table& t) {
       // The first removal leaves `# Profiles` behind because a blank line follows it. The parent
       // is then empty and has no line of its own, so removing it must not take the banner along;
       // the banner ends up above [z].
       sub(t, "profiles").remove("zephra");
       t.remove("profiles");
     },
     "a = 1\n\n# Profiles\n\n[z]\n"},
    {"dotted keys copied out of an inline table get lines of their own", "p = { a.x = 1, a.y = 2 }\n[t]\n",
     [](Table& t) { sub(t, "t").set("a", sub(t, "p").get("a")->copy()); },
     "p = { a.x = 1, a.y = 2 }\n[t]\na.x = 1\na.y = 2\n"},
    {"removing the first key of an inline table", "p = {a = 1, b = 2}\n",
     [](Table& t) { sub(t, "p").remove("a"); }, "p = {b = 2}\n"},
    {"removing the last key of an inline table", "p = { a = 1, b = 2 }\n",
     [](Table& t) { sub(t, "p").remove("b"); }, "p = { a = 1 }\n"},
    {"an array of tables", "x = 1\n[[a]]\nn = 1\n[[a]]\nn = 2\n[b]\n", [](Table& t) { t.remove("a"); },
     "x = 1\n[b]\n"},
};
INSTANTIATE_TEST_SUITE_P(Remove, EditScenarios, ::testing::ValuesIn(kRemove));

// New lines take the file's own line ending, and the end of the file keeps its form: a final break
// is neither added nor lost, even when the last line changes.
const Scenario kLineEnds[] = {
    {"CR LF files stay CR LF", "a = 1\r\n\r\n[t]\r\nb = 2\r\n",
     [](Table& t) {
       // The three edits insert at different places: after the last key of [t], as a new table at
       // the end, and above the first header. Each must write CR LF, also for the blank line
       // before [n].
       sub(t, "t").set("c", 3);
       t.set("n", Json{{"x", 1}});
       t.set("m", "v");
     },
     "a = 1\r\nm = \"v\"\r\n\r\n[t]\r\nb = 2\r\nc = 3\r\n\r\n[n]\r\nx = 1\r\n"},
    {"a file without a final line break stays without one", "a = 1\n[t]\nb = 2",
     [](Table& t) { sub(t, "t").set("c", 3); }, "a = 1\n[t]\nb = 2\nc = 3"},
    {"a file without a final line break, new table at the end", "a = 1",
     [](Table& t) {
       // `a = 1` gains the break it lacked, a blank line follows, and the new last line is left
       // without a break.
       t.set("t", Json{{"k", 1}});
     },
     "a = 1\n\n[t]\nk = 1"},
    {"a file without a final line break, last line removed", "a = 1\nb = 2", [](Table& t) { t.remove("b"); },
     "a = 1"},
    {"a trailing comment stays last", "a = 1\n# end\n", [](Table& t) { t.set("b", 2); },
     "a = 1\nb = 2\n# end\n"},
    {"a byte-order mark stays", "\xEF\xBB\xBF# c\na = 1\n", [](Table& t) { t.set("b", 2); },
     "\xEF\xBB\xBF# c\na = 1\nb = 2\n"},
};
INSTANTIATE_TEST_SUITE_P(LineEnds, EditScenarios, ::testing::ValuesIn(kLineEnds));

// Keys and headers keep their spelling (quotes, escapes, blanks around dots)
// while they still name the same place; moved elsewhere, they are written
// with their new names.
const Scenario kSpelling[] = {
    {"a quoted, escaped header keeps its spelling", "[\"a\\u0062\" . 'c d' ]  # h\nk = 1\n",
     [](Table& t) { sub(sub(t, "ab"), "c d").set("n", 2); }, "[\"a\\u0062\" . 'c d' ]  # h\nk = 1\nn = 2\n"},
    {"a copied table under a new key gets a header with its new name", "[t . \"u\"]\nk = 1\n",
     [](Table& t) {
       // The copy comes from a header spelled `t . "u"`. Under the key `v` that spelling would
       // name the wrong table, so the header is written afresh as [t.v]. Unlike a table built from
       // JSON, the copy gets no blank line above it.
       Item copy = sub(t, "t").get("u")->copy();
       sub(t, "t").set("v", std::move(copy));
     },
     "[t . \"u\"]\nk = 1\n[t.v]\nk = 1\n"},
    {"a dotted key keeps its spelling; a new key beside it is written plainly",
     "a . \"b\\u0063\".k  = 1\n", [](Table& t) { sub(sub(t, "a"), "bc").set("n", 2); },
     "a . \"b\\u0063\".k  = 1\na.bc.n  = 2\n"},
    {"a dotted table copied under another name takes that name", "a.b.k = 1 # c\n",
     [](Table& t) {
       // Only the first part of the dotted key changes, from `a.b.k` to `z.b.k`; the value's
       // comment is copied with it and the source line stays.
       Item copy = t.get("a")->copy();
       t.set("z", std::move(copy));
     },
     "a.b.k = 1 # c\nz.b.k = 1 # c\n"},
    {"a dotted table copied under the same name elsewhere keeps its spelling",
     "[x]\na . b . k = 1 # c\n[y]\n",
     [](Table& t) {
       // The copy keeps the name `a`, so its dotted path within [y] reads as it did within [x],
       // and the blanks around the dots can stay.
       Item copy = sub(t, "x").get("a")->copy();
       sub(t, "y").set("a", std::move(copy));
     },
     "[x]\na . b . k = 1 # c\n[y]\na . b . k = 1 # c\n"},
    {"keys inside braces keep their spelling", "p = { 'q' . r = 1, s  = 2 }\n",
     [](Table& t) {
       // `n` goes to the end of the braces, while `z` goes right after `r`, the last key of the
       // dotted table `q`, and so before `s`. The new key is written as plain `q.z`, without the
       // quotes its neighbour has.
       sub(t, "p").set("n", 3);
       sub(sub(t, "p"), "q").set("z", 4);
     },
     "p = { 'q' . r = 1, q.z = 4, s  = 2, n = 3 }\n"},
};
INSTANTIATE_TEST_SUITE_P(Spelling, EditScenarios, ::testing::ValuesIn(kSpelling));

// The retired-profile merge: entries of one table folded into another by deep
// copies, tables merged key by key.
void merge(Table& target, const Table& layer) {
  for (const auto& entry : layer) {
    // The check runs again in each recursive call, so these two names are skipped at any depth,
    // not just at the top.
    if (entry.key() == "profile" || entry.key() == "profiles") continue;
    Table* into = target.get_table(entry.key());
    // Only a table meeting a table is merged. In the test below `features` exists on both sides
    // and ends with `a` and `b`, while `model` is a string and is simply overwritten.
    if (entry.value().is_table() && into) {
      merge(*into, *entry.value().as_table());
    } else {
      // The layer is const and stays as it was; the target receives an item of its own. A key the
      // target already has keeps its place, a new one is appended.
      target.set(entry.key(), entry.value().copy());
    }
  }
}

TEST(TableEditing, MergingACopiedProfileIntoTheRootThenRemovingIt) {
  Document doc = Document::parse(
      "profile = \"zephra\"\nmodel = \"old\"\n\n[features]\na = true\n\n"
      "[profiles.zephra]\nmodel = \"new\"  # chosen\nreasoning = \"high\"\n\n[profiles.zephra.features]\nb = "
      "false\n");
  Table& root = doc.root();
  // Taken before anything changes: the merge walks this copy while it edits the root, and the copy
  // does not depend on the source table that is removed afterwards.
  const Item legacy = root.get_table("profiles")->get("zephra")->copy();
  merge(root, *legacy.as_table());
  root.remove("profile");
  root.get_table("profiles")->remove("zephra");
  // Removing `zephra` also took [profiles.zephra.features], so nothing is left here. Another
  // profile would have kept the parent in place.
  if (root.get_table("profiles")->empty()) root.remove("profiles");
  // `model` keeps its line and takes the new value, but not the `# chosen` comment, since the
  // surroundings of the replaced value win. `reasoning` is new and follows it, and `b` joins `a`
  // under the existing [features].
  EXPECT_EQ(doc.render(), "model = \"new\"\nreasoning = \"high\"\n\n[features]\na = true\nb = false\n");
  EXPECT_NO_THROW(check_with_tomlplusplus(doc.render()));
}

TEST(TableEditing, DeepCopiesAreIndependentOfTheirSource) {
  Document doc = Document::parse("[a]\nx = [1, 2]\n[a.b]\ny = 1\n");
  Item copy = doc.root().get("a")->copy();
  copy.as_table()->set("x", 5);
  // Changing a table one level down shows that the copy is deep; a shared sub-table would lose `y`
  // in the document too.
  copy.as_table()->get_table("b")->remove("y");
  EXPECT_EQ(doc.render(), "[a]\nx = [1, 2]\n[a.b]\ny = 1\n");
  doc.root().set("c", std::move(copy));
  // Both headers follow the new name, [a.b] becoming [c.b]. That one is still written although it
  // is now empty, since it has a header of its own, unlike a table merely implied by others.
  EXPECT_EQ(doc.render(), "[a]\nx = [1, 2]\n[a.b]\ny = 1\n[c]\nx = 5\n[c.b]\n");
}

TEST(TableEditing, LookupIterationAndTableTests) {
  // One sample of each form: a plain value, a dotted table, a header without keys, an inline table
  // under a header and an array of tables.
  Document doc = Document::parse("a = 1\nb.c = 2\n[d]\n[e]\nf = { g = 1 }\n[[h]]\n");
  const Table& root = doc.root();
  // Keys come in document order, and `b` appears under its first part only, not as `b.c`.
  EXPECT_THAT(root.keys(), ::testing::ElementsAre("a", "b", "d", "e", "h"));
  EXPECT_TRUE(root.contains("a"));
  EXPECT_FALSE(root.contains("z"));
  EXPECT_EQ(root.get("z"), nullptr);
  EXPECT_FALSE(root.is_table("a"));
  EXPECT_TRUE(root.is_table("b"));
  EXPECT_TRUE(root.get_table("b")->is_dotted());
  EXPECT_TRUE(root.is_table("d"));
  EXPECT_TRUE(root.get_table("e")->is_table("f"));
  EXPECT_TRUE(root.get_table("e")->get_table("f")->is_inline());
  // An array of tables is not itself a table, so code that needs one has to test for it
  // separately.
  EXPECT_FALSE(root.is_table("h"));
  EXPECT_TRUE(root.get("h")->is_array_of_tables());
  EXPECT_EQ(root.get("a")->as_integer(), 1);
  std::string seen;
  for (const auto& entry : root) seen += entry.key();
  EXPECT_EQ(seen, "abdeh");
}

TEST(TableEditing, ManyKeysAreFoundThroughTheIndexAfterRemovals) {
  Document doc;
  Table& root = doc.root();
  for (int i = 0; i < 200; ++i) root.set("k" + std::to_string(i), i);
  // Every second key goes, which leaves the odd ones, k1 to k199, to be found among the gaps.
  for (int i = 0; i < 200; i += 2) EXPECT_TRUE(root.remove("k" + std::to_string(i)));
  // A second removal of the same key reports that nothing was there.
  EXPECT_FALSE(root.remove("k0"));
  EXPECT_EQ(root.size(), 100u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(root.contains("k" + std::to_string(i)), i % 2 == 1) << i;
  // Adding a removed key again must give the new value; a lookup still holding on to the old k0
  // would fail here.
  root.set("k0", 0);
  EXPECT_EQ(root.get("k0")->as_integer(), 0);
}

}  // namespace
}  // namespace zephra::toml
