// TextArena: packed texts read back as the texts given, compare and hash as heap texts do, and
// the Strings naming them stay valid after their slots, their block's other texts and the arena
// itself are gone.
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
    const TextArena::Place p = arena.Pack(text);
    ASSERT_NE(p, TextArena::kNoPlace);
    EXPECT_EQ(p >> 31, 0u);
    EXPECT_EQ(arena.View(p), text);
    const String packed = arena.Handle(p);
    const String heap(text);
    EXPECT_FALSE(packed.IsNull());  // the empty text too: packing keeps null and "" apart
    EXPECT_EQ(packed.view(), text);
    EXPECT_EQ(packed.size(), text.size());
    EXPECT_EQ(packed.c_str()[text.size()], '\0');
    EXPECT_EQ(packed, heap);
    EXPECT_EQ(std::hash<String>()(packed), std::hash<String>()(heap));
    EXPECT_FALSE(String::SameObject(packed, heap));
    EXPECT_TRUE(String::SameObject(arena.Handle(p), packed));  // every handle of a place: one object
    EXPECT_EQ(String(packed).Identity(), packed.Identity());
  }
}

TEST(TextArena, HandlesOutliveTheirSlotsTheirNeighboursAndTheArena) {
  // Enough texts for several blocks. Every other one keeps a handle; every slot lets go, so the
  // blocks leave the arena as they are passed, and the arena itself goes last.
  auto arena = std::make_unique<TextArena>();
  std::vector<String> kept;
  std::vector<TextArena::Place> places;
  for (int i = 0; i < 150000; ++i) {
    const TextArena::Place p = arena->Pack("text number " + std::to_string(i));
    places.push_back(p);
    if (i % 2 == 0) kept.push_back(arena->Handle(p));
  }
  for (TextArena::Place p : places) arena->Unuse(p);
  // Numbers of blocks that left are used again, for fresh blocks.
  const TextArena::Place again = arena->Pack("again");
  EXPECT_EQ(arena->View(again), "again");
  arena.reset();
  for (size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k].view(), "text number " + std::to_string(2 * k));
}

TEST(TextArena, ABlockStaysWhileAnySlotNamesIt) {
  TextArena arena;
  const TextArena::Place first = arena.Pack("first");
  arena.Use(first);  // a second slot
  for (int i = 0; i < 30000; ++i) arena.Unuse(arena.Pack(std::string(100, 'f')));  // fills blocks after it
  arena.Unuse(first);
  EXPECT_EQ(arena.View(first), "first");  // still named by the second slot
  arena.Unuse(first);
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
  const TextArena::Place p = arena.Pack("abc");
  EXPECT_FALSE(TextArena::IsSoleOwnText(arena.Handle(p)));
  TextArena::FreeSoleOwn(own);
  EXPECT_TRUE(own.IsNull());
  arena.Unuse(p);
}

}  // namespace
}  // namespace dataset::internal
