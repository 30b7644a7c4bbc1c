// The compact layout text: the change from text kept in place to text on
// the heap, and assignments from a piece of the text itself.
#include "toml/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zephra::toml::detail {
namespace {

// Sizes on both sides of the 15 bytes kept in place.
const std::size_t kSizes[] = {0, 1, 14, 15, 16, 17, 300};

std::string sample(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

TEST(LayoutText, HoldsEveryTextThroughCopiesMovesAndAssignments) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    const std::string expected = sample(size);
    Text text(expected);
    EXPECT_EQ(text.view(), expected);
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(text.empty(), size == 0);

    Text copy(text);
    EXPECT_EQ(copy.view(), expected);
    Text moved(std::move(copy));
    EXPECT_EQ(moved.view(), expected);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

    for (const std::size_t other : kSizes) {
      SCOPED_TRACE(other);
      Text target(sample(other));
      target = text;
      EXPECT_EQ(target.view(), expected);
      Text source(sample(other));
      target = std::move(source);
      EXPECT_EQ(target.view(), sample(other));
      target = std::string_view(expected);
      EXPECT_EQ(target.view(), expected);
    }
    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.view(), "");
  }
}

TEST(LayoutText, TakesAPieceOfItself) {
  const struct {
    std::size_t size, from, length;
  } cases[] = {
      {300, 1, 298},  // on the heap, stays there
      {300, 0, 15},   // from the heap into place
      {15, 3, 9},     // in place, stays there
      {20, 0, 20},    // the whole text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string original = sample(c.size);
    Text text(original);
    text = text.view().substr(c.from, c.length);
    EXPECT_EQ(text.view(), original.substr(c.from, c.length));
    Text& same = text;
    text = same;
    EXPECT_EQ(text.view(), original.substr(c.from, c.length));
  }
}

}  // namespace
}  // namespace zephra::toml::detail
