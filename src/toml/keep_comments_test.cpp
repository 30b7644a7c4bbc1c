/*
 * Checks by rendered text that removing a key leaves the comment lines above it in place, and that
 * tables and inline keys come out as Table::remove leaves them.
 */
#include "toml/keep_comments.h"

#include <gtest/gtest.h>

#include "toml/document.h"

namespace zephra::toml {
namespace {

TEST(RemoveKeepingComments, TheUsersCommentLinesAboveAKeyStay) {
  struct Case {
    const char* name;
    const char* text;
    const char* key;
    const char* expected;
  } cases[] = {
      {"comment right above", "# mine\nmodel = \"o3\"\nother = 1\n", "model", "# mine\nother = 1\n"},
      {"two comments and a blank", "a = 1\n\n# one\n# two\nmodel = \"x\"\nb = 2\n", "model",
       "a = 1\n\n# one\n# two\nb = 2\n"},
      {"indented key", "[t]\n  # note\n  k = 1\n  j = 2\n", "k", "[t]\n  # note\n  j = 2\n"},
      {"no comment: as Table::remove", "a = 1\nmodel = \"x\"\nb = 2\n", "model", "a = 1\nb = 2\n"},
      {"last key of the file", "a = 1\n# about model\nmodel = \"x\"\n", "model", "a = 1\n# about model\n"},
      {"absent key", "a = 1\n", "model", "a = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = Document::parse(c.text);
    // A document without a `[t]` section gives null here, and the key is then removed from the
    // root instead.
    Table* table = document.root().get_table("t");
    const bool removed = remove_keeping_comments(table ? *table : document.root(), c.key);
    // Only the absent key may report false. The std::string makes this a comparison of text rather
    // than of pointers.
    EXPECT_EQ(removed, std::string(c.name) != "absent key");
    EXPECT_EQ(document.render(), c.expected);
  }
}

TEST(RemoveKeepingComments, TablesAndInlineKeysAreRemovedAsBefore) {
  Document document = Document::parse("a = { x = 1, y = 2 }\n# about t\n[t]\nk = 1\n");
  EXPECT_TRUE(remove_keeping_comments(*document.root().get_table("a"), "x"));
  EXPECT_TRUE(remove_keeping_comments(document.root(), "t"));
  // The expected text comes from Table::remove itself, so this test asks for equal behaviour
  // without fixing what happens to `# about t`.
  Document expected = Document::parse("a = { x = 1, y = 2 }\n# about t\n[t]\nk = 1\n");
  expected.root().get_table("a")->remove("x");
  expected.root().remove("t");
  EXPECT_EQ(document.render(), expected.render());
}

}  // namespace
}  // namespace zephra::toml
