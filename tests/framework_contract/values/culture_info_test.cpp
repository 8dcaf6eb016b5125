// Tests for dataset::CultureInfo: culture names (accepted forms, canonical output, refusals), the
// invariant culture, and case-insensitive equality, order and hashing under full case folding.
#include <quillomar/framework_contract/values/culture_info.h>

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// ---------------------------------------------------------------------------------------------
// Names.

TEST(CultureInfoNameTest, AcceptedFormsGiveTheCanonicalName) {
  struct Case {
    const char* input;
    const char* name;
  };
  const Case cases[] = {
      {"zh-CN", "zh-CN"},
      {"zh_CN", "zh-CN"},
      {"ZH-cn", "zh-CN"},
      {"en", "en"},
      {"tr-TR", "tr-TR"},
      {"zh-hans-cn", "zh-Hans-CN"},
      {"zh_Hant_TW", "zh-Hant-TW"},
      {"sr-LATN", "sr-Latn"},
      {"az_latn-az", "az-Latn-AZ"},
      {"fil", "fil"},
      {"es-419", "es-419"},  // a UN M.49 area, not a single country
      {"iw", "he"},          // deprecated language code
      {"in-ID", "id-ID"},
      {"en-UK", "en-GB"},  // deprecated region code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CultureInfo(c.input).Name(), c.name);
  }
}

TEST(CultureInfoNameTest, RefusesUnknownNames) {
  const std::string refused[] = {
      "",
      "xx-YY",
      "xx",       // unknown language
      "zh-YY",    // known language, unknown region
      "en-999",   // unknown numeric area
      "en-Qqqq",  // unknown script
      "und",      // "undetermined" is not a culture
      "root",
      "not a culture",
      "zh-CN-garbage!!",
      "zh-CN-garbage",
      "de-DE-1996",  // variants are not supported
      "en-US-u-co-phonebk",
      "en_US.UTF-8",
      "en_US@euro",
      "C",
      " en",
      "en ",
      "zh-",
      "-CN",
      "zh--CN",
      "zh-CN-",
      "CN-zh",
      std::string("en\0US", 5),
      "\xC3\xA9n",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_THROW(CultureInfo{name}, CultureNotFoundException);
  }
}

TEST(CultureInfoNameTest, RefusalIsAnArgumentError) { EXPECT_THROW(CultureInfo("xx-YY"), ArgumentException); }

TEST(CultureInfoNameTest, EqualityFollowsTheCanonicalName) {
  const CultureInfo dash("zh-CN");
  const CultureInfo underscore("zh_CN");
  EXPECT_TRUE(dash == underscore);
  EXPECT_EQ(dash.Name(), underscore.Name());
  EXPECT_FALSE(dash == CultureInfo("zh-TW"));
  EXPECT_FALSE(dash == CultureInfo("zh"));
  const CultureInfo copy = dash;
  EXPECT_TRUE(copy == dash);
  EXPECT_TRUE(CultureInfo("iw") == CultureInfo("he"));
}

TEST(CultureInfoNameTest, InvariantCulture) {
  const CultureInfo invariant;
  EXPECT_EQ(invariant.Name(), "");
  EXPECT_TRUE(invariant.IsInvariant());
  EXPECT_FALSE(invariant.IsTurkic());
  EXPECT_TRUE(invariant == CultureInfo::InvariantCulture());
  EXPECT_TRUE(CultureInfo::InvariantCulture().IsInvariant());
  EXPECT_FALSE(invariant == CultureInfo("en"));
  EXPECT_FALSE(CultureInfo("en").IsInvariant());
  // The invariant culture folds i the default way.
  EXPECT_TRUE(invariant.EqualsIgnoreCase("I", "i"));
}

TEST(CultureInfoNameTest, TurkicCultures) {
  for (const char* name : {"tr", "tr-TR", "tr_CY", "az", "az-Latn-AZ", "az-Cyrl"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(CultureInfo(name).IsTurkic());
  }
  for (const char* name : {"en-US", "de", "tk", "zh-CN"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CultureInfo(name).IsTurkic());
  }
}

// ---------------------------------------------------------------------------------------------
// Case-insensitive comparison.

struct FoldCase {
  const char* culture;
  std::string a;
  std::string b;
  bool equal;
};

// Repeats text n times.
std::string Repeat(const std::string& text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

std::vector<FoldCase> FoldCases() {
  std::vector<FoldCase> cases = {
      // ASCII
      {"en-US", "C0000123", "c0000123", true},
      {"en-US", "Hello, World!", "hELLO, wORLD!", true},
      {"en-US", "abc", "abd", false},
      {"en-US", "a", "ab", false},
      {"en-US", "@", "`", false},  // the bytes just before 'A' and after 'Z' do not fold
      {"en-US", "[", "{", false},
      {"en-US", "", "", true},
      {"en-US", "", "a", false},
      // Latin-1
      {"en-US", "Löwe", "LÖWE", true},
      {"en-US", "ÉCOLE", "école", true},
      {"en-US", "Ærø", "æRØ", true},
      {"en-US", "école", "ecole", false},
      // sharp s folds to "ss"
      {"de-DE", "straße", "STRASSE", true},
      {"de-DE", "straße", "strasse", true},
      {"de-DE", "ß", "SS", true},
      {"de-DE", "ẞ", "ss", true},  // capital sharp s
      {"de-DE", "ß", "s", false},
      {"de-DE", "ABCß", "abcSS", true},
      {"de-DE", "ß", "ß", true},
      // Greek, with final sigma
      {"el-GR", "ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"el-GR", "σίσυφος", "σίσυφοσ", true},
      {"el-GR", "ς", "Σ", true},
      {"el-GR", "ς", "σ", true},
      {"el-GR", "σίσυφος", "σισυφος", false},  // accents stay
      // Turkish i under a Turkic culture
      {"tr-TR", "I", "ı", true},
      {"tr-TR", "İ", "i", true},
      {"tr-TR", "I", "i", false},
      {"tr-TR", "İ", "ı", false},
      {"tr-TR", "KIZ", "kız", true},
      {"tr-TR", "KIZ", "kiz", false},
      {"tr-TR", "DİYARBAKIR", "diyarbakır", true},
      {"tr-TR", "C0000123", "c0000123", true},
      {"az-Latn-AZ", "I", "ı", true},
      // ... and under a non-Turkic one
      {"en-US", "I", "i", true},
      {"en-US", "I", "ı", false},
      {"en-US", "İ", "i", false},
      {"en-US", "İ", "i\u0307", true},  // İ folds to i with a combining dot
      {"en-US", "KIZ", "kiz", true},
      // CJK has no case
      {"zh-CN", "中文", "中文", true},
      {"zh-CN", "中文", "中文字", false},
      {"zh-CN", "中", "文", false},
      {"zh-CN", "ABC中文", "abc中文", true},
      // Long texts
      {"de-DE", Repeat("ß", 1000), Repeat("SS", 1000), true},
      {"de-DE", Repeat("ß", 1000) + "x", Repeat("SS", 1000) + "y", false},
      // Invalid UTF-8 compares by its bytes
      {"en-US", "A\xFF", "A\xFF", true},
      {"en-US", "A\xFF", "a\xFF", false},
      {"en-US", "\xC3", "\xC3", true},  // truncated sequence
      {"en-US", "\xC3", "\xC3\xA9", false},
      {"en-US", "\xC0\xAF", "\xC0\xAF", true},          // overlong
      {"en-US", "\xED\xA0\x80", "\xED\xA0\x80", true},  // surrogate
      {"en-US", "\xED\xA0\x80", "\xED\xA0\x81", false},
      {"en-US", "ß\xFF", "SS\xFF", false},
      {"en-US", "ab\xFF", "AB", false},
      // keys longer than a word, whose ASCII is folded eight bytes at a step
      {"en-US", "C0000123C0000123X", "c0000123c0000123x", true},
      {"en-US", "C0000123C0000123X", "c0000123c0000124x", false},
      {"en-US", "@[Z`{AZ@[Z`{AZ@[", "@[z`{az@[z`{az@[", true},  // the bytes around 'A' to 'Z'
      {"en-US", "@ABCDEFG[ABCDEFG", "`abcdefg{abcdefg", false},
      {"en-US", "\u212A", "k", true},  // KELVIN SIGN folds into ASCII
      {"en-US", "ABCDEFGH\u212Aij", "abcdefghKIJ", true},
      {"tr-TR", "ABCDEFGHIJ", "abcdefgh\u0131j", true},
      {"tr-TR", "ABCDEFGHIJ", "abcdefghij", false},
  };
  return cases;
}

TEST(CultureInfoFoldTest, EqualityHashAndOrderAgree) {
  for (const FoldCase& c : FoldCases()) {
    SCOPED_TRACE(std::string(c.culture) + ": '" + c.a + "' vs '" + c.b + "'");
    const CultureInfo culture(c.culture);
    EXPECT_EQ(culture.EqualsIgnoreCase(c.a, c.b), c.equal);
    EXPECT_EQ(culture.EqualsIgnoreCase(c.b, c.a), c.equal);
    EXPECT_EQ(culture.Compare(c.a, c.b, true) == 0, c.equal);
    EXPECT_EQ(Sign(culture.Compare(c.a, c.b, true)), -Sign(culture.Compare(c.b, c.a, true)));
    EXPECT_EQ(culture.FoldCase(c.a) == culture.FoldCase(c.b), c.equal);
    if (c.equal) {
      EXPECT_EQ(culture.HashIgnoreCase(c.a), culture.HashIgnoreCase(c.b));
    }
  }
}

TEST(CultureInfoFoldTest, FoldCaseOutput) {
  struct Case {
    const char* culture;
    std::string text;
    std::string folded;
  };
  const Case cases[] = {
      {"en-US", "C0000123", "c0000123"},
      {"en-US", "", ""},
      {"en-US", "Löwe", "löwe"},
      {"en-US", "STRAẞE", "strasse"},
      {"el-GR", "ΣΊΣΥΦΟΣ", "σίσυφοσ"},
      {"tr-TR", "KIZ", "kız"},
      {"tr-TR", "İI", "iı"},
      {"en-US", "İI", "i\u0307i"},
      {"zh-CN", "中文", "中文"},
      {"en-US", "AB\xFF", "AB\xFF"},  // invalid UTF-8 is kept as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.culture) + ": " + c.text);
    EXPECT_EQ(CultureInfo(c.culture).FoldCase(c.text), c.folded);
  }
}

// Long texts are folded piece by piece; shifting the text by a few ASCII bytes moves the piece
// boundaries to every byte of a multi-byte character, and no character may be cut in two.
TEST(CultureInfoFoldTest, LongTextsFoldAcrossPieces) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const Case cases[] = {{"ß", "ss"}, {"ẞ", "ss"}, {"Σ", "σ"}, {"😀", "😀"}, {"ΐ", "ι\u0308\u0301"}};
  const CultureInfo ci("en-US");
  for (const Case& c : cases) {
    for (size_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE(c.text + " shifted by " + std::to_string(shift));
      const std::string text = std::string(shift, 'X') + Repeat(c.text, 500);
      const std::string folded = std::string(shift, 'x') + Repeat(c.folded, 500);
      EXPECT_EQ(ci.FoldCase(text), folded);
      EXPECT_TRUE(ci.EqualsIgnoreCase(text, folded));
      EXPECT_EQ(ci.Compare(text, folded, true), 0);
      EXPECT_EQ(ci.HashIgnoreCase(text), ci.HashIgnoreCase(folded));
    }
  }
}

// The case-insensitive hash is the hash of the folded bytes, whichever path folded them: the ASCII
// loop for "KIZ" and "STRASSE", ICU for the rest.
TEST(CultureInfoFoldTest, HashIsTheHashOfTheFoldedText) {
  for (const char* culture : {"en-US", "tr-TR"}) {
    const CultureInfo ci(culture);
    for (const std::string text : {"C0000123", "KIZ", "kız", "STRASSE", "straße", "Ωmega İ", "", "x\xFF",
                                   // around the eight-byte steps of the ASCII loop
                                   "ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLMNOPQ", "ABCDEFGß", "ABCDEFGHß",
                                   "ABCDEFGHIJKLMNOß", "ABCDEFGH\xFF", "IIIIIIIIIIIIIIII", "ABCDEFGHIJKLMNOPİ",
                                   // characters outside ASCII that fold into it
                                   "\u212A", "\u017F", "ABCDEFG\u212A", "ABCDEFGH\u212A\u212AIJKLMN",
                                   // the bytes around 'A' to 'Z', in whole words
                                   "@AZ[`az{@AZ[`az{@AZ["}) {
      SCOPED_TRACE(std::string(culture) + ": " + text);
      EXPECT_EQ(ci.HashIgnoreCase(text), ci.Hash(ci.FoldCase(text), false));
    }
  }
}

// Compare orders by the folded key, also when one text is invalid UTF-8 and the other not, and
// agrees with Equals for every pair.
TEST(CultureInfoFoldTest, OrderIsTheOrderOfTheFoldedTexts) {
  const std::vector<std::string> texts = {"",   "a",  "B",   "B\xFF", "a\xFF", "b\xFF", "ß",  "ss",    "SS\xFF", "St",
                                          "I",  "ı",  "İ",   "i",     "Z",     "zz",    "é",  "É",     "\xFF",   "[",
                                          "ab", "AB", "abc", "中",    "ς",     "Σ",     "Ab", "aB\xC3"};
  for (const char* culture : {"en-US", "tr-TR"}) {
    const CultureInfo ci(culture);
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        SCOPED_TRACE(std::string(culture) + ": '" + a + "' vs '" + b + "'");
        const int expected = Sign(ci.FoldCase(a).compare(ci.FoldCase(b)));
        EXPECT_EQ(Sign(ci.Compare(a, b, true)), expected);
        EXPECT_EQ(ci.EqualsIgnoreCase(a, b), expected == 0);
      }
    }
  }
}

TEST(CultureInfoFoldTest, HashesSpreadOverManyKeys) {
  const CultureInfo ci("en-US");
  std::unordered_set<size_t> low_bits;
  for (int i = 0; i < 4096; ++i) {
    std::string key = std::to_string(1000000 + i);
    key[0] = 'C';
    low_bits.insert(ci.HashIgnoreCase(key) & 0xFFFF);
  }
  // Keys differing only in a few digits must not crowd into a few buckets.
  EXPECT_GT(low_bits.size(), 3500u);
}

// ---------------------------------------------------------------------------------------------
// Ordinal comparison (ignore_case false).

TEST(CultureInfoOrdinalTest, ComparesBytes) {
  const CultureInfo ci("en-US");
  EXPECT_TRUE(ci.Equals("C0000123", "C0000123", false));
  EXPECT_FALSE(ci.Equals("C0000123", "c0000123", false));
  EXPECT_FALSE(ci.Equals("straße", "STRASSE", false));
  EXPECT_EQ(ci.Hash("Löwe", false), ci.Hash(std::string("Löwe"), false));
  EXPECT_TRUE(ci.Equals("", "", false));

  EXPECT_LT(ci.Compare("a", "b", false), 0);
  EXPECT_LT(ci.Compare("B", "a", false), 0);  // capitals sort first by bytes...
  EXPECT_GT(ci.Compare("B", "a", true), 0);   // ...but not once folded
  EXPECT_GT(ci.Compare("é", "z", false), 0);  // bytes compare unsigned
  EXPECT_LT(ci.Compare("ab", "abc", false), 0);
  EXPECT_EQ(ci.Compare("\xFF", "\xFF", false), 0);
}

TEST(CultureInfoOrdinalTest, TurkicCultureDoesNotChangeOrdinal) {
  const CultureInfo tr("tr-TR");
  EXPECT_FALSE(tr.Equals("I", "ı", false));
  EXPECT_TRUE(tr.Equals("I", "I", false));
  EXPECT_EQ(tr.Hash("KIZ", false), CultureInfo("en").Hash("KIZ", false));
}

}  // namespace
}  // namespace dataset
