// Tests for dataset::String: null versus empty text, shared text objects, ordinal equality, and
// bytes kept exactly as given (embedded NUL, non-ASCII and invalid UTF-8).
//
//   ctest -R StringTest
#include <quillomar/framework_contract/values/string.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dataset {
namespace {

using namespace std::string_literals;

TEST(StringTest, ConstructionGivesNullOrText) {
  struct Case {
    const char* name;
    String value;
    bool null;
    std::string bytes;
  };
  const Case cases[] = {
      {"default", String(), true, ""},
      {"nullptr", String(nullptr), true, ""},
      {"null const char*", String(static_cast<const char*>(nullptr)), true, ""},
      {"empty literal", String(""), false, ""},
      {"empty std::string", String(std::string()), false, ""},
      {"default string_view", String(std::string_view()), false, ""},  // a view is text, never null
      {"literal", String("abc"), false, "abc"},
      {"string_view slice", String(std::string_view("abcdef").substr(1, 3)), false, "bcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.IsNull(), c.null);
    EXPECT_EQ(c.value.Identity() == nullptr, c.null);
    EXPECT_EQ(c.value.view(), c.bytes);
    EXPECT_EQ(c.value.size(), c.bytes.size());
    EXPECT_EQ(c.value.empty(), c.bytes.empty());
    EXPECT_EQ(c.value.str(), c.bytes);
    EXPECT_STREQ(c.value.c_str(), c.bytes.c_str());
  }
}

TEST(StringTest, NullAndEmptyDiffer) {
  const String null;
  const String empty("");
  EXPECT_FALSE(null == empty);
  EXPECT_FALSE(empty == null);
  EXPECT_TRUE(null == String());
  EXPECT_TRUE(empty == String(""));

  // Against raw text: a null String equals only a null pointer, never "" or an empty view.
  EXPECT_FALSE(null == "");
  EXPECT_FALSE(null == std::string_view());
  EXPECT_TRUE(null == static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty == "");
  EXPECT_TRUE(empty == std::string_view());
  EXPECT_FALSE(empty == static_cast<const char*>(nullptr));

  // The accessors of a null reference are safe and look empty.
  EXPECT_EQ(null.size(), 0u);
  EXPECT_TRUE(null.empty());
  EXPECT_TRUE(null.view().empty());
  ASSERT_NE(null.c_str(), nullptr);
  EXPECT_EQ(null.c_str()[0], '\0');
}

TEST(StringTest, CopiesShareOneTextObject) {
  const String a("shared");
  const String b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  String c;
  c = a;
  const String other("shared");  // equal bytes, another object

  EXPECT_TRUE(String::SameObject(a, b));
  EXPECT_TRUE(String::SameObject(a, c));
  EXPECT_EQ(a.Identity(), b.Identity());
  EXPECT_EQ(a.c_str(), b.c_str());  // the bytes themselves are shared, not copied

  EXPECT_EQ(a, other);
  EXPECT_FALSE(String::SameObject(a, other));
  EXPECT_NE(a.Identity(), other.Identity());

  EXPECT_TRUE(String::SameObject(String(), String(nullptr)));
  EXPECT_FALSE(String::SameObject(String(), String("")));
}

TEST(StringTest, TextOutlivesTheHandleItWasMadeFrom) {
  String kept;
  {
    String first("outlives its first handle");
    std::vector<String> copies(8, first);
    kept = copies[3];
  }
  EXPECT_EQ(kept, "outlives its first handle");
}

TEST(StringTest, MoveLeavesSourceNull) {
  String a("moved");
  const void* id = a.Identity();

  String b(std::move(a));
  EXPECT_TRUE(a.IsNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.Identity(), id);

  String c("replaced");
  c = std::move(b);
  EXPECT_TRUE(b.IsNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(c.Identity(), id);
  EXPECT_EQ(c, "moved");
}

TEST(StringTest, SelfAssignmentKeepsTheText) {
  String a("self");
  const void* id = a.Identity();
  String& alias = a;
  a = alias;
  EXPECT_EQ(a.Identity(), id);
  a = std::move(alias);
  EXPECT_EQ(a.Identity(), id);
  EXPECT_EQ(a, "self");
}

TEST(StringTest, BytesAreKeptExactly) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"embedded NUL", "a\0b"s},
      {"leading NUL", "\0abc"s},
      {"only NULs", "\0\0"s},
      {"two-byte UTF-8", "L\xC3\xB6we"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80"},
      {"invalid UTF-8", "\xFF\xFE\x80"},
      {"decomposed accent", "e\xCC\x81"},  // not normalised to the composed form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String s(c.bytes);
    ASSERT_EQ(s.size(), c.bytes.size());
    EXPECT_EQ(s.view(), c.bytes);
    EXPECT_EQ(s.str(), c.bytes);
    EXPECT_EQ(std::string(s.c_str(), s.size()), c.bytes);
    EXPECT_EQ(s.c_str()[s.size()], '\0');  // terminated after the last byte
    EXPECT_EQ(s, String(c.bytes));
  }
}

TEST(StringTest, EqualityIsOrdinal) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"abc", "abc", true},
      {"abc", "ABC", false},             // no case folding
      {"a", "a\0"s, false},              // a trailing NUL is a byte
      {"a\0b"s, "a\0c"s, false},         // bytes after a NUL still count
      {"\xC3\xA9", "e\xCC\x81", false},  // composed and decomposed forms differ
      {"gro\xC3\x9F", "gross", false},   // no folding of sharp s
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    const String a(c.a);
    const String b(c.b);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(b == a, c.equal);
    EXPECT_EQ(a == std::string_view(c.b), c.equal);
    if (c.equal) {
      EXPECT_EQ(std::hash<String>()(a), std::hash<String>()(b));
    }
  }
}

}  // namespace
}  // namespace dataset
