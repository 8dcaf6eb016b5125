// Tests for dataset::Type: the value-type descriptors and their names and codes, class
// descriptors, and the lookups by name and by code.
//
//   ctest -R TypeTest
#include <quillomar/framework_contract/values/type.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>

#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/string.h>

namespace type_test_classes {
// These two classes sit outside the dataset namespace and hold nothing, so all that tells them
// apart is their type. The tests need two of them to compare one class descriptor with another,
// not just with the value types.
struct ClientRecord {};
struct OrderRecord {};
}  // namespace type_test_classes

namespace dataset {
namespace {

// The expected values are written out by hand for each type, so the tests compare the descriptors
// with literals and not with other results of Type.
struct ValueTypeCase {
  Type type;
  Type of;  // the same type through Of<T>()
  const char* name;
  TypeCode code;
  int number;  // the code's number in the record format
};

// Three tests loop over this table, so a row added here is checked for names, codes, distinctness
// and lookups. Each row needs a code of its own, because DescriptorsOfDifferentTypesDiffer takes
// equal codes to mean equal types.
const ValueTypeCase kValueTypes[] = {
    {Type::String(), Type::Of<String>(), "String", TypeCode::String, 2},
    {Type::Int32(), Type::Of<int32_t>(), "Int32", TypeCode::Int32, 3},
    {Type::Int64(), Type::Of<int64_t>(), "Int64", TypeCode::Int64, 4},
    {Type::Boolean(), Type::Of<bool>(), "Boolean", TypeCode::Boolean, 5},
    {Type::Double(), Type::Of<double>(), "Double", TypeCode::Double, 6},
    {Type::DateTime(), Type::Of<DateTime>(), "DateTime", TypeCode::DateTime, 7},
};

TEST(TypeTest, ValueTypesHaveTheirNamesAndCodes) {
  for (const ValueTypeCase& c : kValueTypes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type, c.of);
    EXPECT_FALSE(c.type.IsNull());
    EXPECT_EQ(c.type.Name(), c.name);
    EXPECT_EQ(c.type.Code(), c.code);
    // Comparing the plain number catches a renumbered enumerator, which the check against TypeCode
    // by name would let through.
    EXPECT_EQ(static_cast<int>(c.type.Code()), c.number);
    EXPECT_TRUE(c.type.IsValueType());
  }
  // The three codes without a row lie around the table's 2 to 7, so together they pin every number
  // from 0 to 8.
  EXPECT_EQ(static_cast<int>(TypeCode::Empty), 0);
  EXPECT_EQ(static_cast<int>(TypeCode::DBNull), 1);
  EXPECT_EQ(static_cast<int>(TypeCode::Object), 8);
}

TEST(TypeTest, DescriptorsOfDifferentTypesDiffer) {
  for (const ValueTypeCase& a : kValueTypes) {
    for (const ValueTypeCase& b : kValueTypes) {
      SCOPED_TRACE(std::string(a.name) + " vs " + b.name);
      // The loops also pair each row with itself. Of the 36 pairs, 6 must be equal and 30 must
      // differ.
      EXPECT_EQ(a.type == b.type, a.code == b.code);
    }
    EXPECT_FALSE(a.type == Type());
    EXPECT_FALSE(a.type == Type::Of<type_test_classes::ClientRecord>());
  }
  EXPECT_TRUE(Type::Of<int>() == Type::Int32());  // int32_t is an alias, not another type
}

TEST(TypeTest, ClassDescriptorNamesTheClass) {
  const Type client = Type::Of<type_test_classes::ClientRecord>();
  const Type order = Type::Of<type_test_classes::OrderRecord>();
  EXPECT_EQ(client.Name(), "type_test_classes::ClientRecord");
  EXPECT_EQ(order.Name(), "type_test_classes::OrderRecord");
  EXPECT_EQ(client.Code(), TypeCode::Object);
  EXPECT_FALSE(client.IsValueType());
  EXPECT_FALSE(client.IsNull());
  EXPECT_EQ(client, Type::Of<type_test_classes::ClientRecord>());
  EXPECT_FALSE(client == order);
}

TEST(TypeTest, NullDescriptor) {
  const Type none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.Code(), TypeCode::Empty);
  EXPECT_FALSE(none.IsValueType());
  // Just a non-empty text is required, so its wording may change without breaking this test.
  EXPECT_FALSE(none.Name().empty());  // printable in messages
  EXPECT_EQ(none, Type());
}

TEST(TypeTest, FromNameAndFromCodeRoundTrip) {
  for (const ValueTypeCase& c : kValueTypes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Type::FromName(c.name), c.type);
    EXPECT_EQ(Type::FromName(c.type.Name()), c.type);
    EXPECT_EQ(Type::FromCode(c.code), c.type);
    EXPECT_EQ(Type::FromCode(c.type.Code()), c.type);
  }
}

TEST(TypeTest, LookupsMissWithANullDescriptor) {
  // Lookup by name is exact: another case, a trailing space or a C++ spelling misses. A class name
  // misses too, although Type::Of gives a descriptor with that very name.
  const char* names[] = {"",
                         "int32",
                         "INT32",
                         "Int32 ",
                         "System.Int32",
                         "Empty",
                         "DBNull",
                         "Object",
                         "int",
                         "Int",
                         "type_test_classes::ClientRecord"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Type::FromName(name).IsNull());
  }
  // Empty, DBNull and Object are real codes but stand for no single value type. The casts give 9,
  // one past Object, and 255, to cover numbers that match no enumerator.
  for (TypeCode code :
       {TypeCode::Empty, TypeCode::DBNull, TypeCode::Object, static_cast<TypeCode>(9), static_cast<TypeCode>(255)}) {
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_TRUE(Type::FromCode(code).IsNull());
  }
}

TEST(TypeTest, DemangleReadsCppNamesAndKeepsOtherText) {
  EXPECT_EQ(Type::Demangle(typeid(type_test_classes::ClientRecord).name()), "type_test_classes::ClientRecord");
  // Text that does not demangle comes back unchanged, not empty and not as an error.
  EXPECT_EQ(Type::Demangle("not a mangled name"), "not a mangled name");
}

}  // namespace
}  // namespace dataset
