// Tests for dataset::Object and the type-tested conversions (Cast, CastPtr, CastRef), and for the
// counted references they work with (RefCounted, Ref, MakeRef).
//
//   ctest -R "ObjectTest|CastTest|RefTest"
#include <quillomar/framework_contract/values/object.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset {
namespace {

// ---------------------------------------------------------------------------------------------
// Object: what each constructor holds.

TEST(ObjectTest, EachConstructorHoldsItsKind) {
  struct Case {
    const char* name;
    Object value;
    TypeCode code;
  };
  // Each value is wrapped in Object(...) by hand, so the table pins which constructor is chosen.
  // The two rows marked "not" guard the built-in conversions: a string literal would turn into
  // bool, and bool into int, if no closer constructor took them.
  const Case cases[] = {
      {"default", Object(), TypeCode::Empty},
      {"nullptr", Object(nullptr), TypeCode::Empty},
      {"DBNull", Object(DBNull), TypeCode::DBNull},
      {"String", Object(String("x")), TypeCode::String},
      {"literal (not Boolean)", Object("x"), TypeCode::String},
      {"std::string", Object(std::string("x")), TypeCode::String},
      {"string_view", Object(std::string_view("x")), TypeCode::String},
      {"int", Object(7), TypeCode::Int32},
      {"int64_t", Object(int64_t{7}), TypeCode::Int64},
      {"bool (not Int32)", Object(true), TypeCode::Boolean},
      {"double", Object(1.5), TypeCode::Double},
      {"DateTime", Object(DateTime(2020, 1, 2)), TypeCode::DateTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.Code(), c.code);
    EXPECT_EQ(c.value.IsNullReference(), c.code == TypeCode::Empty);
    EXPECT_EQ(c.value.IsDBNull(), c.code == TypeCode::DBNull);
    EXPECT_EQ(c.value.GetType(), Type::FromCode(c.code));
    // Both kinds without a value give a null Type, so Type::FromCode has to return one for Empty
    // and for DBNull too, or the check above would fail.
    EXPECT_EQ(c.value.GetType().IsNull(), c.code == TypeCode::Empty || c.code == TypeCode::DBNull);
  }
}

// A null String is a null reference, wherever it comes from: an Object made from it must behave
// as Object() does (equal to it, unwrapped into a value type as NullReferenceException).
TEST(ObjectTest, NullStringIsANullReference) {
  // Written with = so that the conversion to Object must be implicit. The second object goes in as
  // a const char*, so a null pointer has to be recognised on that path as well.
  const Object from_string = String();
  const Object from_pointer = static_cast<const char*>(nullptr);
  for (const Object& o : {from_string, from_pointer}) {
    SCOPED_TRACE(o.ToString());
    EXPECT_TRUE(o.IsNullReference());
    EXPECT_EQ(o, Object());
    EXPECT_THROW(Cast<int32_t>(o), NullReferenceException);
    EXPECT_NE(o.ToString(), Object("").ToString());  // messages must tell null from empty text
    EXPECT_TRUE(Cast<String>(o).IsNull());
  }
}

// ---------------------------------------------------------------------------------------------
// Cast<T>: every value kind into every target type.

// 'P' passes, 'C' raises InvalidCastException, 'N' raises NullReferenceException, '?' anything else.
template <class T>
char Outcome(const Object& v) {
  // Only whether the cast passes is recorded; the result is dropped. A cast that returned a wrong
  // value would still give 'P', which is why ExactTypeReturnsTheHeldValue checks the values.
  try {
    (void)Cast<T>(v);
    return 'P';
  } catch (const InvalidCastException&) {
    return 'C';
  } catch (const NullReferenceException&) {
    return 'N';
  } catch (...) {
    return '?';
  }
}

// Outcomes in the order String, Int32, Int64, Boolean, Double, DateTime.
std::string Outcomes(const Object& v) {
  // The braces build a string of six characters, and a braced list is evaluated left to right. The
  // order here must match the columns of the table in EveryKindIntoEveryTarget.
  return {Outcome<String>(v), Outcome<int32_t>(v), Outcome<int64_t>(v),
          Outcome<bool>(v),   Outcome<double>(v),  Outcome<DateTime>(v)};
}

TEST(CastTest, EveryKindIntoEveryTarget) {
  struct Case {
    const char* name;
    Object value;
    const char* outcomes;  // String Int32 Int64 Boolean Double DateTime
  };
  // Read a row by position: 7 gives "CPCCCC", so String refuses it, Int32 passes and the other
  // four refuse. 'N' appears only for the null reference, which String alone accepts; DBNull
  // counts as a value of its own kind, so even String refuses it.
  const Case cases[] = {
      {"null reference", Object(), "PNNNNN"},
      {"DBNull", DBNull, "CCCCCC"},
      {"String", "abc", "PCCCCC"},
      {"empty String", "", "PCCCCC"},
      {"String of digits (no parsing)", "7", "PCCCCC"},
      {"String \"true\" (no parsing)", "true", "PCCCCC"},
      {"Int32", 7, "CPCCCC"},
      {"Int32 zero", 0, "CPCCCC"},
      {"Int32 one (not Boolean)", 1, "CPCCCC"},
      {"Int64 (no narrowing)", int64_t{7}, "CCPCCC"},
      {"Boolean", true, "CCCPCC"},
      {"Boolean false", false, "CCCPCC"},
      {"Double", 1.5, "CCCCPC"},
      {"Double integral (no narrowing)", 7.0, "CCCCPC"},
      {"DateTime", DateTime(2020, 1, 2, 3, 4, 5), "CCCCCP"},
      {"DateTime minimum", DateTime(), "CCCCCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole row at once makes a failure show all six outcomes together.
    EXPECT_EQ(Outcomes(c.value), c.outcomes);
  }
}

TEST(CastTest, ExactTypeReturnsTheHeldValue) {
  EXPECT_EQ(Cast<int32_t>(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
  // The largest int64_t, 2^63 - 1, has no exact double, so a cast that went through floating point
  // would return a different number.
  EXPECT_EQ(Cast<int64_t>(std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(Cast<bool>(false));
  EXPECT_TRUE(Cast<bool>(true));
  EXPECT_EQ(Cast<double>(-0.25), -0.25);
  const DateTime t(2020, 2, 29, 23, 59, 59, 999, DateTimeKind::Utc);
  EXPECT_EQ(Cast<DateTime>(t), t);
  // The kind is checked separately, so the test doesn't rely on DateTime's == to notice a lost
  // Utc.
  EXPECT_EQ(Cast<DateTime>(t).Kind(), DateTimeKind::Utc);
}

TEST(CastTest, StringKeepsTheSameTextObject) {
  const String s("the text");
  const Object o = s;
  const Object copy = o;  // NOLINT(performance-unnecessary-copy-initialization)
  // SameObject compares identity, not bytes: a cast that built a new String with equal text would
  // fail here. The copied Object must lead to the same text object too.
  EXPECT_TRUE(String::SameObject(Cast<String>(o), s));
  EXPECT_TRUE(String::SameObject(Cast<String>(copy), s));
  EXPECT_TRUE(Cast<String>(Object()).IsNull());
  EXPECT_FALSE(Cast<String>(Object("")).IsNull());
}

// ---------------------------------------------------------------------------------------------
// Object: readable forms and equality.

TEST(ObjectTest, ToStringIsNonEmptyAndTellsKindsApart) {
  const Object values[] = {Object(), DBNull, "", "abc", 0, int64_t{0}, false, 0.0, DateTime()};
  for (const Object& v : values) {
    // The trace shows the numeric code because ToString is itself under test here.
    SCOPED_TRACE(static_cast<int>(v.Code()));
    EXPECT_FALSE(v.ToString().empty());
  }
  EXPECT_NE(Object().ToString(), Object(DBNull).ToString());
  EXPECT_NE(Object().ToString(), Object("").ToString());
  // A text that happens to read "DBNull" must not print the same as the DBNull value.
  EXPECT_NE(Object(DBNull).ToString(), Object("DBNull").ToString());
  // Only a substring is looked for, so ToString is free to put something around the text.
  EXPECT_NE(Object("abc").ToString().find("abc"), std::string::npos);
}

TEST(ObjectTest, EqualMeansSameKindAndValue) {
  struct Case {
    const char* name;
    Object a;
    Object b;
    bool equal;
  };
  const DateTime t(2020, 1, 2, 3, 4, 5);
  // Numbers are equal only within one kind, so Int32 1 matches neither Int64 1, Double 1.0 nor
  // true. Texts compare by content, not by identity, and doubles by value, not by bit pattern: 0.0
  // equals -0.0. A literal 0 is also a null pointer constant, but int is its exact type, so it is
  // held as Int32.
  const Case cases[] = {
      {"null, null", Object(), Object(), true},
      {"DBNull, DBNull", DBNull, DBNull, true},
      {"null, DBNull", Object(), DBNull, false},
      {"null, empty text", Object(), "", false},
      {"DBNull, empty text", DBNull, "", false},
      {"texts from two objects", String("a"), String("a"), true},
      {"texts differ by case", "a", "A", false},
      {"Int32, Int32", 1, 1, true},
      {"Int32, Int32 other value", 1, 2, false},
      {"Int32, Int64 same number", 1, int64_t{1}, false},
      {"Int32, Double same number", 1, 1.0, false},
      {"Int32 1, Boolean true", 1, true, false},
      {"Int32 0, null", 0, Object(), false},
      {"Int32 0, DBNull", 0, DBNull, false},
      {"text \"1\", Int32 1", "1", 1, false},
      {"Double, Double", 1.5, 1.5, true},
      {"Double zero and negative zero", 0.0, -0.0, true},
      {"DateTime, DateTime", t, t, true},
      {"DateTime differs only in kind", t, t.WithKind(DateTimeKind::Utc), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Going through == for unequal rows as well tests that operator itself rather than !=, and the
    // swapped operands below check that it is symmetric.
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// ---------------------------------------------------------------------------------------------
// Counted objects: a small hierarchy with a destructor counter.

class Animal : public RefCounted {
 public:
  // Shared by every Animal in the process, so a test that reads it needs the reset in
  // RefTest::SetUp.
  static int destroyed;
  explicit Animal(int id) : id_(id) {}
  int id() const { return id_; }
  // Builds a Ref from a bare this. That works because the count lives in the object, so the new
  // Ref joins the existing count instead of starting a second one.
  Ref<Animal> Self() { return Ref<Animal>(this); }

 protected:
  // Protected, so outside code can neither delete an Animal directly nor put a plain one on the
  // stack. For a derived object this body still runs once, so each destroyed animal adds exactly
  // one.
  ~Animal() override { ++destroyed; }

 private:
  int id_;
};
int Animal::destroyed = 0;

// Dog and Puppy form a chain, which lets the cast tests use a target that is neither the root nor
// the exact class of the object.
class Dog : public Animal {
 public:
  using Animal::Animal;
};
class Puppy : public Dog {
 public:
  using Dog::Dog;
};
class Cat : public Animal {
 public:
  using Animal::Animal;
};
// Counted but not an Animal, so it gives the casts an unrelated branch; its destruction doesn't
// touch Animal::destroyed.
class Stone : public RefCounted {};

class RefTest : public testing::Test {
 protected:
  void SetUp() override { Animal::destroyed = 0; }
};

TEST_F(RefTest, CountsFollowCopiesMovesAndResets) {
  Ref<Animal> a = MakeRef<Animal>(1);
  EXPECT_EQ(a->RefCountForTesting(), 1u);
  {
    Ref<Animal> b = a;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(a->RefCountForTesting(), 2u);
    EXPECT_EQ(a, b);
    Ref<Animal> c = std::move(b);
    EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)
    // A move hands the count over: before it a and b held the 2, now a and c do, and b is empty.
    EXPECT_EQ(a->RefCountForTesting(), 2u);
    c.reset();
    EXPECT_FALSE(c);
    EXPECT_EQ(a->RefCountForTesting(), 1u);
  }
  EXPECT_EQ(Animal::destroyed, 0);
  a.reset();
  EXPECT_EQ(Animal::destroyed, 1);
}

TEST_F(RefTest, LastRefDestroysTheObjectOnce) {
  Ref<Animal> keep;
  {
    Ref<Animal> first = MakeRef<Animal>(1);
    Ref<Animal> second = first;
    keep = second;
  }
  // The count reached 3 inside the block, with first, second and keep; leaving it drops two, and
  // keep alone holds the object.
  EXPECT_EQ(Animal::destroyed, 0);
  EXPECT_EQ(keep->id(), 1);

  // Assigning over the last Ref releases the old object.
  keep = MakeRef<Animal>(2);
  EXPECT_EQ(Animal::destroyed, 1);
  EXPECT_EQ(keep->id(), 2);

  // Self-assignment keeps it alive.
  Ref<Animal>& alias = keep;
  // At count 1, an assignment that released the old object before taking the new one would destroy
  // the very object it is assigning. The alias makes this a real self-assignment without the
  // compiler seeing one by name.
  keep = alias;
  keep = std::move(alias);
  EXPECT_EQ(Animal::destroyed, 1);
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->RefCountForTesting(), 1u);

  keep = nullptr;
  EXPECT_EQ(Animal::destroyed, 2);
}

TEST_F(RefTest, RefFromRawThisTakesANewCount) {
  Ref<Animal> a = MakeRef<Animal>(1);
  {
    Ref<Animal> self = a->Self();
    EXPECT_EQ(self, a);
    EXPECT_EQ(a->RefCountForTesting(), 2u);
  }
  EXPECT_EQ(a->RefCountForTesting(), 1u);
  EXPECT_EQ(Animal::destroyed, 0);

  // A Ref made from the raw pointer of a live object outlives the Ref it came from.
  Animal* raw = a.get();
  Ref<Animal> again(raw);
  // Here again becomes the only holder. Had it not taken its own count, this reset would destroy
  // the object and the read of id() below would touch freed memory.
  a.reset();
  EXPECT_EQ(Animal::destroyed, 0);
  EXPECT_EQ(again->id(), 1);
}

TEST_F(RefTest, ConvertingToABaseSharesTheObject) {
  Ref<Dog> dog = MakeRef<Dog>(1);
  Ref<Animal> copy = dog;
  EXPECT_EQ(copy.get(), dog.get());
  EXPECT_EQ(dog->RefCountForTesting(), 2u);
  Ref<Animal> moved = std::move(dog);
  EXPECT_FALSE(dog);  // NOLINT(bugprone-use-after-move)
  // The count stays 2, now held by copy and moved: a converting move transfers the count just as a
  // plain one does.
  EXPECT_EQ(moved->RefCountForTesting(), 2u);
  copy.reset();
  moved.reset();
  // The Dog was let go through Ref<Animal> only, and still was destroyed exactly once.
  EXPECT_EQ(Animal::destroyed, 1);
}

TEST_F(RefTest, DetachGivesUpTheCountWithoutReleasing) {
  Ref<Animal> a = MakeRef<Animal>(1);
  // After Detach the count of 1 belongs to the caller, and no Ref will drop it. Without the
  // Release below the object would leak.
  Animal* raw = a.Detach();
  EXPECT_FALSE(a);
  EXPECT_EQ(raw->RefCountForTesting(), 1u);
  EXPECT_EQ(Animal::destroyed, 0);
  raw->Release();
  EXPECT_EQ(Animal::destroyed, 1);
}

// ---------------------------------------------------------------------------------------------
// CastPtr / CastRef over the hierarchy.

TEST_F(RefTest, CastPtrPassesTheClassAndItsDerivedOnly) {
  // These Refs own the objects for the whole test; the table holds only raw pointers taken from
  // them.
  Ref<Animal> dog = MakeRef<Dog>(1);
  Ref<Animal> puppy = MakeRef<Puppy>(2);
  Ref<Animal> cat = MakeRef<Cat>(3);
  Ref<Stone> stone = MakeRef<Stone>();

  struct Case {
    const char* name;
    bool (*cast)(RefCounted*);  // true when it passes with the same object
    RefCounted* from;
    bool passes;
  };
  // Lambdas without captures convert to plain function pointers, so casts to different classes fit
  // one table column. For null the comparison is null == null, so a null that passes counts as
  // true.
  auto to_dog = [](RefCounted* p) { return static_cast<RefCounted*>(CastPtr<Dog>(p)) == p; };
  auto to_animal = [](RefCounted* p) { return static_cast<RefCounted*>(CastPtr<Animal>(p)) == p; };
  auto to_stone = [](RefCounted* p) { return static_cast<RefCounted*>(CastPtr<Stone>(p)) == p; };
  auto to_counted = [](RefCounted* p) { return CastPtr<RefCounted>(p) == p; };
  const Case cases[] = {
      {"Dog to Dog", to_dog, dog.get(), true},
      {"Puppy to Dog", to_dog, puppy.get(), true},
      {"Dog to Animal", to_animal, dog.get(), true},
      {"Cat to Dog", to_dog, cat.get(), false},
      {"Stone to Animal", to_animal, stone.get(), false},
      {"Dog to Stone", to_stone, dog.get(), false},
      {"Stone to RefCounted", to_counted, stone.get(), true},
      {"null to Dog", to_dog, nullptr, true},
      {"null to Stone", to_stone, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.passes) {
      EXPECT_TRUE(c.cast(c.from));
    } else {
      // The bool doesn't matter here: a refused cast has to throw before the comparison is
      // reached.
      EXPECT_THROW(c.cast(c.from), InvalidCastException);
    }
  }
  // The source type here is Animal* rather than the RefCounted* used by the table.
  EXPECT_EQ(CastPtr<Dog>(static_cast<Animal*>(nullptr)), nullptr);
}

TEST_F(RefTest, CastRefSharesTheObjectAndLeavesCountsBalanced) {
  Ref<Animal> animal = MakeRef<Puppy>(1);
  {
    Ref<Dog> dog = CastRef<Dog>(animal);
    ASSERT_TRUE(dog);
    EXPECT_EQ(static_cast<Animal*>(dog.get()), animal.get());
    EXPECT_EQ(animal->RefCountForTesting(), 2u);
  }
  EXPECT_EQ(animal->RefCountForTesting(), 1u);

  EXPECT_THROW(CastRef<Cat>(animal), InvalidCastException);
  EXPECT_EQ(animal->RefCountForTesting(), 1u);  // a refused cast takes no count

  // An empty Ref casts to an empty Ref instead of throwing, as a null pointer does in CastPtr.
  EXPECT_FALSE(CastRef<Dog>(Ref<Animal>()));
  animal.reset();
  // This also shows that the counts balanced: one leaked by any cast above would keep the Puppy
  // alive and leave the counter at 0.
  EXPECT_EQ(Animal::destroyed, 1);
}

}  // namespace
}  // namespace dataset
