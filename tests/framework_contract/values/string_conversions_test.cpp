// Tests for dataset::String beside the standard string types: conversions, comparisons, printing.
//
//   ctest -R StringConversionsTest
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <version>
#if defined(__cpp_lib_format)
#include <format>
#endif

#include <quillomar/framework_contract/values/string.h>

namespace dataset {
namespace {

// Takes a view by value, so passing a String compiles only through the implicit conversion.
size_t TakesView(std::string_view v) { return v.size(); }

TEST(StringConversionsTest, ConvertsToAViewImplicitlyAndToAStdStringExplicitly) {
  // is_convertible asks for an implicit conversion, is_constructible also accepts an explicit one.
  // Together they require that the copying conversion to std::string is spelled out by the caller.
  static_assert(std::is_convertible_v<String, std::string_view>);
  static_assert(!std::is_convertible_v<String, std::string>);
  static_assert(std::is_constructible_v<std::string, String>);

  const String s("Löwe");
  std::string_view v = s;
  EXPECT_EQ(v.data(), s.c_str());  // no copy: the view shows the text object's bytes
  // Sizes count bytes: the four letters take 5, since ö is two bytes in UTF-8.
  EXPECT_EQ(TakesView(s), 5u);
  EXPECT_EQ(std::string(s), "Löwe");
  EXPECT_EQ(static_cast<std::string>(s), "Löwe");

  const String null;
  // Converting drops the difference between null and empty, so code that needs it must ask the
  // String itself.
  EXPECT_TRUE(std::string_view(null).empty());
  EXPECT_EQ(std::string(null), "");
}

TEST(StringConversionsTest, ComparesWithLiteralsViewsAndStdStrings) {
  const String s("abc");
  const std::string_view v = "abc";
  const std::string str = "abc";
  EXPECT_TRUE(s == "abc");
  EXPECT_TRUE("abc" == s);
  EXPECT_TRUE(s == v && v == s);
  EXPECT_TRUE(s == str && str == s);
  EXPECT_TRUE(s != "abd" && s != std::string_view("ab"));
  // A null reference equals no text, not even the empty one.
  EXPECT_FALSE(String() == "");
  // A default view has a null data pointer, yet it still counts as empty text, not as null.
  EXPECT_FALSE(String() == std::string_view());
  EXPECT_TRUE(String("") == "");
}

TEST(StringConversionsTest, PrintsItsTextOrNull) {
  std::ostringstream out;
  out << String("Li Wei") << '|' << String();
  EXPECT_EQ(out.str(), "Li Wei|(null)");
}

TEST(StringConversionsTest, FormatsLikeAStringView) {
#if defined(__cpp_lib_format)
  // The width applies to the text as for a view: "ab" in {:>4} gets two spaces on its left.
  EXPECT_EQ(std::format("[{}] [{:>4}] [{}]", String("Li"), String("ab"), String()), "[Li] [  ab] [(null)]");
#else
  GTEST_SKIP() << "this standard library has no <format>; the formatter is compiled where it has one";
#endif
}

}  // namespace
}  // namespace dataset
