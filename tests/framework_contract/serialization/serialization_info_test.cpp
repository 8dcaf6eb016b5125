// Tests for dataset::SerializationInfo (adding, looking up and converting entries, enumeration order,
// copies), dataset::SerializationValue equality and dataset::StreamingContext.
//
//   ctest -R "SerializationInfoTest|SerializationValueTest|StreamingContextTest"
#include <quillomar/framework_contract/serialization/serialization_info.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <quillomar/framework_contract/serialization/serialization_value.h>
#include <quillomar/framework_contract/serialization/streaming_context.h>
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset {
namespace {

// An info holding one entry of each kind, named after the kind.
SerializationInfo OneOfEachKind() {
  // Tests look entries up by these names and TypedGettersAcceptOnlyTheirKind matches them against
  // its getters, so a name must stay equal to its kind. Int32 and Int64 both hold 7, which leaves
  // the kind as their one difference.
  SerializationInfo info;
  info.AddValue("Empty", nullptr);
  info.AddValue("DBNull", Object(DBNull));
  info.AddValue("String", String("text"));
  info.AddValue("NullString", String());
  info.AddValue("Int32", int32_t{7});
  info.AddValue("Int64", int64_t{7});
  info.AddValue("Boolean", true);
  info.AddValue("Double", 2.5);
  info.AddValue("DateTime", DateTime(2021, 3, 4, 5, 6, 7, 8, DateTimeKind::Utc));
  info.AddValue("Bytes", std::vector<uint8_t>{1, 2, 3});
  return info;
}

// ---------------------------------------------------------------------------------------------
// Adding entries.

// Each AddValue overload must store the kind its argument names; a string literal must not decay to
// bool, nullptr must not become a null String, and a null String must stay apart from a null reference.
TEST(SerializationInfoTest, EachAddValueOverloadStoresItsKind) {
  SerializationInfo info;
  const std::string std_text = "std";
  const uint8_t raw[] = {9, 8};
  // A pointer converts to bool by a standard conversion, which C++ prefers to a user-defined one
  // such as to String. Without an overload of its own the literal would be stored as true.
  info.AddValue("literal", "x");
  info.AddValue("std::string", std_text);
  info.AddValue("string_view", std::string_view("sv"));
  info.AddValue("String", String("s"));
  info.AddValue("null String", String());
  // A null pointer typed as text counts as a null string, while the bare nullptr below is a null
  // reference.
  info.AddValue("null char pointer", static_cast<const char*>(nullptr));
  info.AddValue("nullptr", nullptr);
  info.AddValue("Object()", Object());
  // Wrapping a null String in an Object loses the distinction: it arrives as a plain null
  // reference and is stored as Empty.
  info.AddValue("Object(null String)", Object(String()));
  info.AddValue("DBNull", Object(DBNull));
  info.AddValue("int", 1);
  info.AddValue("int64_t", int64_t{1});
  info.AddValue("bool", false);
  info.AddValue("double", 1.0);
  info.AddValue("DateTime", DateTime());
  info.AddValue("Object(int32)", Object(5));
  info.AddValue("vector", std::vector<uint8_t>{});
  info.AddValue("span", std::span<const uint8_t>(raw));

  const std::pair<const char*, SerializationKind> expected[] = {
      {"literal", SerializationKind::String},
      {"std::string", SerializationKind::String},
      {"string_view", SerializationKind::String},
      {"String", SerializationKind::String},
      {"null String", SerializationKind::NullString},
      {"null char pointer", SerializationKind::NullString},
      {"nullptr", SerializationKind::Empty},
      {"Object()", SerializationKind::Empty},
      {"Object(null String)", SerializationKind::Empty},
      {"DBNull", SerializationKind::DBNull},
      {"int", SerializationKind::Int32},
      {"int64_t", SerializationKind::Int64},
      {"bool", SerializationKind::Boolean},
      {"double", SerializationKind::Double},
      {"DateTime", SerializationKind::DateTime},
      {"Object(int32)", SerializationKind::Int32},
      {"vector", SerializationKind::Bytes},
      {"span", SerializationKind::Bytes},
  };
  // The count ties the two lists together, so an entry added above without a row in the table
  // fails here.
  ASSERT_EQ(info.get_MemberCount(), static_cast<int32_t>(std::size(expected)));
  for (const auto& [name, kind] : expected) {
    SCOPED_TRACE(name);
    const SerializationValue* v = info.TryGet(name);
    // Has to be an ASSERT, since the next check dereferences the pointer.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Kind(), kind);
  }
  EXPECT_EQ(info.GetBytes("span"), (std::vector<uint8_t>{9, 8}));
}

TEST(SerializationInfoTest, AddingANameTwiceIsRefusedAndKeepsTheFirst) {
  SerializationInfo info;
  info.AddValue("id", int32_t{1});
  // The name alone decides: the same kind, another kind and null are refused alike. The count and
  // value checked afterwards show that a refused call leaves the info as it was.
  EXPECT_THROW(info.AddValue("id", int32_t{2}), SerializationException);
  EXPECT_THROW(info.AddValue("id", String("other kind")), SerializationException);
  EXPECT_THROW(info.AddValue("id", nullptr), SerializationException);
  EXPECT_EQ(info.get_MemberCount(), 1);
  EXPECT_EQ(info.GetInt32("id"), 1);
  // Names compare by bytes: another case is another name.
  info.AddValue("ID", int32_t{3});
  EXPECT_EQ(info.GetInt32("ID"), 3);
  EXPECT_EQ(info.get_MemberCount(), 2);
}

TEST(SerializationInfoTest, NamesMustBeNonNullUtf8) {
  SerializationInfo info;
  // A null name has its own exception type, apart from the one for malformed text below.
  EXPECT_THROW(info.AddValue(String(), int32_t{1}), ArgumentNullException);
  // In order: an overlong encoding of U+0000, a byte that cannot occur in UTF-8, an encoded
  // surrogate (U+D800), and a three-byte sequence that lacks its last byte.
  for (const char* bad : {"\xC0\x80", "a\xFF", "\xED\xA0\x80", "\xE2\x82"}) {
    // PrintToString escapes the invalid bytes, so the trace stays readable.
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    EXPECT_THROW(info.AddValue(bad, int32_t{1}), ArgumentException);
  }
  EXPECT_EQ(info.get_MemberCount(), 0);
  // The empty name and any well-formed text are names.
  info.AddValue("", int32_t{1});
  info.AddValue("Größe 😀", int32_t{2});
  EXPECT_EQ(info.GetInt32("Größe 😀"), 2);
  // Lookups refuse a null name as a bad argument and do not report it as a missing entry.
  EXPECT_THROW(info.GetValue(String(), Type::Int32()), ArgumentNullException);
  EXPECT_THROW(info.Contains(String()), ArgumentNullException);
}

// ---------------------------------------------------------------------------------------------
// Looking entries up: a missing entry is an error, a null entry is a value.

TEST(SerializationInfoTest, MissingEntryDiffersFromANullOne) {
  // The two entries are stored as different kinds, Empty and NullString, yet the loop below
  // expects the same behaviour from both.
  SerializationInfo info;
  info.AddValue("none", nullptr);
  info.AddValue("nostring", String());

  EXPECT_FALSE(info.Contains("absent"));
  // TryGet and Contains report an absent name without throwing; the getters below throw for it.
  EXPECT_EQ(info.TryGet("absent"), nullptr);
  EXPECT_THROW(info.GetValue("absent", Type::String()), SerializationException);
  // Asking without a particular type does not soften this: the entry still has to exist.
  EXPECT_THROW(info.GetValue("absent", Type()), SerializationException);
  EXPECT_THROW(info.GetString("absent"), SerializationException);
  EXPECT_THROW(info.GetInt32("absent"), SerializationException);
  EXPECT_THROW(info.GetInt64("absent"), SerializationException);
  EXPECT_THROW(info.GetBoolean("absent"), SerializationException);
  EXPECT_THROW(info.GetDouble("absent"), SerializationException);
  EXPECT_THROW(info.GetDateTime("absent"), SerializationException);
  EXPECT_THROW(info.GetBytes("absent"), SerializationException);

  for (const char* name : {"none", "nostring"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(info.Contains(name));
    EXPECT_TRUE(info.GetValue(name, Type::String()).IsNullReference());
    // GetValue hands back the null reference even when a value type is asked for. The error comes
    // from the typed getters, which have to produce an actual value.
    EXPECT_TRUE(info.GetValue(name, Type::Int32()).IsNullReference());
    EXPECT_TRUE(info.GetString(name).IsNull());
    // Unwrapping a null reference into a value type (or a byte array) is the null-reference error.
    EXPECT_THROW(info.GetInt32(name), NullReferenceException);
    EXPECT_THROW(info.GetDateTime(name), NullReferenceException);
    EXPECT_THROW(info.GetBytes(name), NullReferenceException);
  }
}

TEST(SerializationInfoTest, GetValueAppliesTypeTestedConversion) {
  const SerializationInfo info = OneOfEachKind();
  const Type dbnull = Type::Of<DBNullType>();
  const Type object = Type::Of<Object>();
  struct Case {
    const char* entry;
    Type type;
    std::optional<Object> expected;  // nullopt: InvalidCastException
  };
  // The stored type must match exactly: the Int32 entry 7 is refused as Int64 although the value
  // would fit. A null entry passes the test for any type, hence Empty as DBNull yields a null
  // Object. Type() and Object take the value as it is, so DBNull and Int64 come back unchanged,
  // but Bytes is refused even there because it has no Object form.
  const Case cases[] = {
      {"String", Type::String(), Object("text")},
      {"String", Type::Int32(), std::nullopt},
      {"Int32", Type::Int32(), Object(7)},
      {"Int32", Type::Int64(), std::nullopt},  // no widening
      {"Int32", Type::Double(), std::nullopt},
      {"Int32", Type::String(), std::nullopt},
      {"Int64", Type::Int64(), Object(int64_t{7})},
      {"Int64", Type::Int32(), std::nullopt},
      {"Boolean", Type::Boolean(), Object(true)},
      {"Boolean", Type::Int32(), std::nullopt},
      {"Double", Type::Double(), Object(2.5)},
      {"DateTime", Type::DateTime(), Object(DateTime(2021, 3, 4, 5, 6, 7, 8, DateTimeKind::Utc))},
      {"DateTime", Type::String(), std::nullopt},
      {"DBNull", Type::String(), std::nullopt},
      {"DBNull", Type::Int32(), std::nullopt},
      {"DBNull", dbnull, Object(DBNull)},
      {"Int32", dbnull, std::nullopt},
      {"Empty", dbnull, Object()},
      {"DBNull", Type(), Object(DBNull)},
      {"Int64", object, Object(int64_t{7})},
      {"Bytes", Type(), std::nullopt},
      {"Bytes", object, std::nullopt},
      {"Bytes", Type::String(), std::nullopt},
  };
  for (const Case& c : cases) {
    // Entry and type together name the row, since most entries appear in several.
    SCOPED_TRACE(std::string(c.entry) + " as " + c.type.Name());
    if (c.expected) {
      EXPECT_EQ(info.GetValue(c.entry, c.type), *c.expected);
    } else {
      EXPECT_THROW(info.GetValue(c.entry, c.type), InvalidCastException);
    }
  }
}

TEST(SerializationInfoTest, TypedGettersAcceptOnlyTheirKind) {
  const SerializationInfo info = OneOfEachKind();
  EXPECT_EQ(info.GetString("String"), "text");
  EXPECT_EQ(info.GetInt32("Int32"), 7);
  EXPECT_EQ(info.GetInt64("Int64"), 7);
  EXPECT_TRUE(info.GetBoolean("Boolean"));
  EXPECT_EQ(info.GetDouble("Double"), 2.5);
  EXPECT_EQ(info.GetDateTime("DateTime"), DateTime(2021, 3, 4, 5, 6, 7, 8, DateTimeKind::Utc));
  EXPECT_EQ(info.GetBytes("Bytes"), (std::vector<uint8_t>{1, 2, 3}));

  // Each getter refuses every other non-null kind.
  struct Getter {
    const char* kind;
    // A plain function pointer is enough because the lambdas capture nothing, and it gives getters
    // with different return types one signature.
    void (*read)(const SerializationInfo&, const char*);
  };
  const Getter getters[] = {
      {"String", [](const SerializationInfo& i, const char* n) { (void)i.GetString(n); }},
      {"Int32", [](const SerializationInfo& i, const char* n) { (void)i.GetInt32(n); }},
      {"Int64", [](const SerializationInfo& i, const char* n) { (void)i.GetInt64(n); }},
      {"Boolean", [](const SerializationInfo& i, const char* n) { (void)i.GetBoolean(n); }},
      {"Double", [](const SerializationInfo& i, const char* n) { (void)i.GetDouble(n); }},
      {"DateTime", [](const SerializationInfo& i, const char* n) { (void)i.GetDateTime(n); }},
      {"Bytes", [](const SerializationInfo& i, const char* n) { (void)i.GetBytes(n); }},
  };
  for (const Getter& g : getters) {
    // Empty and NullString are left out because null entries follow other rules, which
    // MissingEntryDiffersFromANullOne covers. Seven getters over eight entries, less each getter's
    // own kind, make 49 refused reads.
    for (const char* entry : {"DBNull", "String", "Int32", "Int64", "Boolean", "Double", "DateTime", "Bytes"}) {
      // Going through string_view compares the characters; comparing two const char* values would
      // compare addresses.
      if (std::string_view(entry) == g.kind) continue;
      SCOPED_TRACE(std::string(entry) + " read as " + g.kind);
      EXPECT_THROW(g.read(info, entry), InvalidCastException);
    }
  }
}

TEST(SerializationInfoTest, StringEntryReturnsTheSameTextObject) {
  const String text("shared");
  SerializationInfo info;
  info.AddValue("t", text);
  // SameObject tests identity, not equal text, so a copy made while storing or reading would fail
  // here. GetValue is held to the same rule below.
  EXPECT_TRUE(String::SameObject(info.GetString("t"), text));
  const Object o = info.GetValue("t", Type::String());
  EXPECT_TRUE(String::SameObject(*o.TryGet<String>(), text));
}

// ---------------------------------------------------------------------------------------------
// Enumeration and copies.

TEST(SerializationInfoTest, EnumeratesInInsertionOrder) {
  SerializationInfo info;
  // The names are in neither alphabetical nor byte order, so an info that enumerated a sorted
  // index would fail. Each value is the name's position.
  const std::vector<std::string> names = {"zeta", "alpha", "Mu", "", "beta", "äh"};
  for (size_t i = 0; i < names.size(); ++i) info.AddValue(names[i], static_cast<int32_t>(i));

  std::vector<std::string> seen;
  for (const SerializationEntry& e : info) {
    seen.push_back(e.get_Name().str());
    // The name has just been appended, so seen.size() - 1 is the position of the current entry: 0
    // for "zeta", 1 for "alpha".
    EXPECT_EQ(e.get_Value(), SerializationValue(static_cast<int32_t>(seen.size() - 1)));
  }
  EXPECT_EQ(seen, names);
  EXPECT_EQ(info.get_Item(2).get_Name(), "Mu");
  // Positions run from 0 to 5 for the six names; -1 and 6 are the nearest ones outside.
  EXPECT_THROW(info.get_Item(-1), IndexOutOfRangeException);
  EXPECT_THROW(info.get_Item(static_cast<int32_t>(names.size())), IndexOutOfRangeException);
}

// A copy must be independent of its source and keep working after the source is gone (its name index
// must not point into the source's storage), also after enough additions to move its entries.
TEST(SerializationInfoTest, CopyIsIndependentAndOutlivesItsSource) {
  // The optional lets reset() destroy the source at a chosen point while the copy lives on.
  std::optional<SerializationInfo> source(std::in_place);
  source->AddValue(std::string("first"), int32_t{1});
  SerializationInfo copy = *source;
  // Added after the copy was taken, so the copy must not see it.
  source->AddValue("only in source", int32_t{2});
  source.reset();

  for (int i = 0; i < 100; ++i) copy.AddValue("n" + std::to_string(i), int32_t{i});
  EXPECT_EQ(copy.GetInt32("first"), 1);
  EXPECT_EQ(copy.GetInt32("n99"), 99);
  EXPECT_FALSE(copy.Contains("only in source"));
  // Refusing a duplicate needs a lookup by name, so this checks that the copy still finds "first"
  // after its entries have grown.
  EXPECT_THROW(copy.AddValue("first", int32_t{0}), SerializationException);

  SerializationInfo moved = std::move(copy);
  // The moved-to info must find entries by name as well. From here on the moved-from copy is not
  // touched.
  EXPECT_EQ(moved.GetInt32("n50"), 50);
  // "first" plus the hundred numbered entries.
  EXPECT_EQ(moved.get_MemberCount(), 101);
}

// ---------------------------------------------------------------------------------------------
// Exact equality of values, which a round trip must keep.

TEST(SerializationValueTest, EqualityIsExact) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The opposite of comparing doubles: there a NaN is unequal to itself and 0.0 equals -0.0. Here
  // the stored bits count, so the results of this line and the next are reversed.
  EXPECT_EQ(SerializationValue(nan), SerializationValue(nan));
  EXPECT_NE(SerializationValue(0.0), SerializationValue(-0.0));
  EXPECT_NE(SerializationValue(), SerializationValue(String()));
  EXPECT_NE(SerializationValue(String("")), SerializationValue(String()));
  // The same number in another kind is another value.
  EXPECT_NE(SerializationValue(int32_t{1}), SerializationValue(int64_t{1}));
  // Both hold 5 ticks and differ in their kind alone.
  EXPECT_NE(SerializationValue(DateTime(5, DateTimeKind::Utc)), SerializationValue(DateTime(5)));
  EXPECT_EQ(SerializationValue(std::vector<uint8_t>{1, 2}), SerializationValue(std::vector<uint8_t>{1, 2}));
  EXPECT_NE(SerializationValue(std::vector<uint8_t>{1, 2}), SerializationValue(std::vector<uint8_t>{1}));
  // Both are empty, so a comparison by content alone would call them equal.
  EXPECT_NE(SerializationValue(std::vector<uint8_t>{}), SerializationValue(String("")));
  EXPECT_THROW(SerializationValue(std::vector<uint8_t>{}).ToObject(), InvalidCastException);
  // The conversion turns a null string into a plain null reference, so the two kinds that differ
  // above cannot be told apart as Objects.
  EXPECT_TRUE(SerializationValue(String()).ToObject().IsNullReference());
}

// ---------------------------------------------------------------------------------------------
// StreamingContext.

class CallerContext : public RefCounted {
 public:
  // A value to read back through the context, showing that the caller's own type is still
  // reachable.
  int marker = 42;
};

TEST(StreamingContextTest, StatesHaveTheirFlagValues) {
  using S = StreamingContextStates;
  const std::pair<S, uint32_t> flags[] = {{S::CrossProcess, 1}, {S::CrossMachine, 2},     {S::File, 4},
                                          {S::Persistence, 8},  {S::Remoting, 16},        {S::Other, 32},
                                          {S::Clone, 64},       {S::CrossAppDomain, 128}, {S::All, 255}};
  uint32_t all = 0;
  for (const auto& [flag, bits] : flags) {
    EXPECT_EQ(static_cast<uint32_t>(flag), bits);
    // All is left out of the sum. Including it would make the comparison below true whatever the
    // single flags were. The eight others, 1 to 128, add up to 255.
    if (flag != S::All) all |= bits;
  }
  EXPECT_EQ(all, static_cast<uint32_t>(S::All));
  // File | Persistence is 4 | 8 = 12. It shares no bit with Clone (64), while All (255) contains
  // both of its bits.
  const S file_persist = S::File | S::Persistence;
  EXPECT_TRUE(HasFlag(file_persist, S::File));
  EXPECT_FALSE(HasFlag(file_persist, S::Clone));
  EXPECT_TRUE(HasFlag(S::All, file_persist));
}

TEST(StreamingContextTest, PassesTheCallersObjectAlongUntouched) {
  // A default context claims every state and carries no object.
  EXPECT_EQ(StreamingContext().get_State(), StreamingContextStates::All);
  EXPECT_EQ(StreamingContext().get_Context(), nullptr);

  Ref<CallerContext> mine = MakeRef<CallerContext>();
  const StreamingContext ctx(StreamingContextStates::Clone, mine);
  // Copying the context shares the caller's object, which the pointer comparison below confirms.
  const StreamingContext copy = ctx;
  EXPECT_EQ(copy.get_State(), StreamingContextStates::Clone);
  EXPECT_EQ(copy.get_Context().get(), mine.get());
  EXPECT_EQ(CastPtr<CallerContext>(copy.get_Context().get())->marker, 42);
  EXPECT_EQ(ctx, copy);
  // The state is the same and the other object has the same type and marker, so contexts compare
  // their objects by identity and not by content.
  EXPECT_NE(ctx, StreamingContext(StreamingContextStates::Clone, MakeRef<CallerContext>()));
}

}  // namespace
}  // namespace dataset
