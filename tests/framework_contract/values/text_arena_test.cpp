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

// PackOnce finds an equal text packed recently: the last one, or one met in its cache.
TEST(TextArena, PackOnceNamesAnEqualRecentTextAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;  // packed in this order
    std::vector<int> same_as;        // for each, the index of the text whose place it gets, or -1 for a new one
  };
  const std::string nul("a\0b", 3), nul2("a\0c", 3);
  const std::vector<Case> cases = {
      {"a repeat", {"男", "男", "男"}, {-1, 0, 0}},
      {"two values in turn", {"男", "女", "男", "女"}, {-1, -1, 0, 1}},
      {"after other texts", {"普通读者", "C0000001", "C0000002", "普通读者"}, {-1, -1, -1, 0}},
      {"the empty text", {"", "x", ""}, {-1, -1, 0}},
      {"equal lengths, other bytes", {"abcdefghi", "abcdefghj", "abcdefghi"}, {-1, -1, 0}},
      {"bytes after a NUL count", {nul, nul2, nul}, {-1, -1, 0}},
      {"prefixes are other texts", {"abc", "ab", "abcd", "ab"}, {-1, -1, -1, 1}},
      {"longest", {std::string(255, 'x'), std::string(254, 'x'), std::string(255, 'x')}, {-1, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextArena arena;
    std::vector<TextArena::Place> places;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      places.push_back(arena.PackOnce(c.texts[i]));
      EXPECT_EQ(arena.View(places[i]), c.texts[i]);
      if (c.same_as[i] >= 0) {
        EXPECT_EQ(places[i], places[static_cast<size_t>(c.same_as[i])]) << i;
        EXPECT_TRUE(String::SameObject(arena.Handle(places[i]), arena.Handle(places[static_cast<size_t>(c.same_as[i])])));
      } else {
        for (size_t j = 0; j < i; ++j) EXPECT_NE(places[i], places[j]) << i << " " << j;
      }
    }
    for (TextArena::Place p : places) arena.Unuse(p);
  }
}

// Fills blocks with distinct texts until one starts in a new block, and returns that text's block number.
uint32_t FillToNextBlock(TextArena& arena, std::vector<TextArena::Place>& places) {
  const uint32_t start = places.empty() ? 0 : places.back() >> TextArena::kOffsetBits;
  for (int i = 0;; ++i) {
    places.push_back(arena.Pack(std::string(200, 'f') + std::to_string(i)));
    const uint32_t block = places.back() >> TextArena::kOffsetBits;
    if (block != start) return block;
  }
}

// Every slot that PackOnce names a shared text from counts: the text's block stays while any of them
// is left, and leaves the arena (its number free for the next block) when the last one goes, even
// though the cache still remembers the text, which is then packed anew.
TEST(TextArena, ASharedTextsBlockLeavesWithItsLastSlot) {
  TextArena arena;
  const std::vector<std::string> texts = {"男", "女", "普通读者"};
  std::vector<TextArena::Place> shared;
  for (int i = 0; i < 300; ++i) shared.push_back(arena.PackOnce(texts[static_cast<size_t>(i) % texts.size()]));
  const String held = arena.Handle(shared[1]);
  std::vector<TextArena::Place> filler;
  ASSERT_EQ(FillToNextBlock(arena, filler), 1u);  // block 0 is no longer being filled
  for (TextArena::Place p : filler)
    if (p >> TextArena::kOffsetBits == 0) arena.Unuse(p);
  // All but the last slot of each text let go: every text still reads back.
  for (size_t i = 0; i + texts.size() < shared.size(); ++i) arena.Unuse(shared[i]);
  for (size_t i = shared.size() - texts.size(); i < shared.size(); ++i) EXPECT_EQ(arena.View(shared[i]), texts[i % texts.size()]);
  // The cache still names block 0, which a slot still names: found again.
  const TextArena::Place again = arena.PackOnce("女");
  EXPECT_EQ(again >> TextArena::kOffsetBits, 0u);
  arena.Unuse(again);
  for (size_t i = shared.size() - texts.size(); i < shared.size(); ++i) arena.Unuse(shared[i]);
  // Block 0 has left: the next block takes its number, and the texts the cache knew are packed anew.
  for (const std::string& t : texts) {
    const TextArena::Place p = arena.PackOnce(t);
    EXPECT_EQ(arena.View(p), t);
    EXPECT_EQ(p >> TextArena::kOffsetBits, 1u);
    arena.Unuse(p);
  }
  EXPECT_EQ(FillToNextBlock(arena, filler), 0u);
  EXPECT_EQ(held, "女");  // a String keeps the bytes of a block that left
}

}  // namespace
}  // namespace dataset::internal
