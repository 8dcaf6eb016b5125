// TextArena: packed texts read back as the texts given, compare and hash as heap texts do, and
// stay valid after their arena and every other text of their block are gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quillomar/framework_contract/values/text_arena.h>

namespace dataset::internal {
namespace {

TEST(TextArena, PackedTextsReadBackAsGiven) {
  const std::string nul("a\0b", 3);
  const std::vector<std::string> cases = {"", "C0000001", "普通读者", nul, std::string(TextArena::kMaxPacked, 'x')};
  TextArena arena;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    const String packed = arena.Pack(text);
    const String heap(text);
    EXPECT_FALSE(packed.IsNull());  // the empty text too: packing keeps null and "" apart
    EXPECT_EQ(packed.view(), text);
    EXPECT_EQ(packed.size(), text.size());
    EXPECT_EQ(packed.c_str()[text.size()], '\0');
    EXPECT_EQ(packed, heap);
    EXPECT_EQ(std::hash<String>()(packed), std::hash<String>()(heap));
    EXPECT_FALSE(String::SameObject(packed, heap));
    const String copy = packed;
    EXPECT_TRUE(String::SameObject(copy, packed));
    EXPECT_EQ(copy.Identity(), packed.Identity());
  }
}

TEST(TextArena, TextsOutliveTheirArenaAndTheirNeighbours) {
  // Enough texts for several blocks; every other one is dropped, then the arena itself.
  auto arena = std::make_unique<TextArena>();
  std::vector<String> kept;
  for (int i = 0; i < 40000; ++i) {
    String s = arena->Pack("text number " + std::to_string(i));
    if (i % 2 == 0) kept.push_back(std::move(s));
  }
  arena.reset();
  for (size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k].view(), "text number " + std::to_string(2 * k));
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
  EXPECT_EQ(kept.back().view(), "text number 39998");
}

TEST(TextArena, OnlyAnUnsharedOwnTextCountsAsSoleOwned) {
  TextArena arena;
  String own("abc");
  EXPECT_TRUE(TextArena::IsSoleOwnText(own));
  String other = own;
  EXPECT_FALSE(TextArena::IsSoleOwnText(own));
  other = String();
  EXPECT_TRUE(TextArena::IsSoleOwnText(own));
  EXPECT_FALSE(TextArena::IsSoleOwnText(String()));
  EXPECT_FALSE(TextArena::IsSoleOwnText(arena.Pack("abc")));
}

}  // namespace
}  // namespace dataset::internal
