// Tests for AddclientRow and NewclientRow with the eleven fields by name (clientRowFields).
//
//   ctest -R ClientRowFieldsTest
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include <quillomar/typed_dataset/quillomar.h>

#include "client_table/typed_fixture.h"

namespace typed_test {
namespace {

using Fields = Table::clientRowFields;

// Whether Fields can be made with every field but clientage, or with a fraction for clientage.
template <class F>
concept WithoutAge = requires {
  F{.clientid = "C1", .clientname = "n", .clientsex = "s", .clientdef = "d", .clienttel = "t",
    .clientlog = dataset::DateTime(2024, 3, 1), .clientlei = "l", .clientbooknum = 1, .clientmoney = 2,
    .clientdely = 3};
};
// With int32 ages, 3.5 is a narrowing conversion inside braces. Since F is a template parameter,
// the ill-formed list makes the concept false instead of stopping the build, so a static_assert
// can test for it.
template <class F>
concept WithFractionalAge = requires {
  F{.clientid = "C1", .clientname = "n", .clientsex = "s", .clientage = 3.5, .clientdef = "d", .clienttel = "t",
    .clientlog = dataset::DateTime(2024, 3, 1), .clientlei = "l", .clientbooknum = 1, .clientmoney = 2,
    .clientdely = 3};
};
// The control for the two concepts above: the same list with an integer age. Without it, the
// negated asserts would also pass if, say, a field name were misspelled.
template <class F>
concept Complete = requires {
  F{.clientid = "C1", .clientname = "n", .clientsex = "s", .clientage = 3, .clientdef = "d", .clienttel = "t",
    .clientlog = dataset::DateTime(2024, 3, 1), .clientlei = "l", .clientbooknum = 1, .clientmoney = 2,
    .clientdely = 3};
};
static_assert(Complete<Fields>);
static_assert(!WithoutAge<Fields>, "a field left out must not compile");
static_assert(!WithFractionalAge<Fields>, "a narrowing value must not compile");
// Also rules out starting from an empty record and filling in fields one at a time, where a
// forgotten one would go unnoticed.
static_assert(!std::is_default_constructible_v<Fields>);

// Takes its values from ClientValues::For, so a row made from For("C1") can be compared with
// ClientValues::For("C1").InColumnOrder(). Designators must follow the declaration order of the
// fields.
Fields For(const std::string& id) {
  const ClientValues v = ClientValues::For(id);
  return {.clientid = v.id, .clientname = v.name, .clientsex = v.sex, .clientage = v.age, .clientdef = v.def,
          .clienttel = v.tel, .clientlog = v.log, .clientlei = v.lei, .clientbooknum = v.booknum,
          .clientmoney = v.money, .clientdely = v.dely};
}

class ClientRowFieldsTest : public testing::Test {
 protected:
  My::Quillomar set;
  Table* clients = set.get_client();
};

TEST_F(ClientRowFieldsTest, EachFieldLandsInItsColumn) {
  dataset::Ref<Row> added = clients->AddclientRow(For("C1"));
  dataset::Ref<Row> made = clients->NewclientRow(For("C2"));
  EXPECT_EQ(clients->get_Count(), 1);  // NewclientRow does not add
  // The row built from fields now goes in through the overload that takes a row pointer, so both
  // ways into the table end in the same checks below.
  clients->AddclientRow(made.get());
  for (const auto& [row, id] : {std::pair{added, "C1"}, std::pair{made, "C2"}}) {
    SCOPED_TRACE(id);
    // The strings carry the field's name and the four integers are 31, 41, 51 and 61, so two
    // fields swapped on the way to their columns would fail here.
    EXPECT_EQ(row->get_ItemArray(), ClientValues::For(id).InColumnOrder());
    // Finding the very same row by key shows that it was entered under its clientid, not just
    // stored.
    EXPECT_EQ(clients->FindByclientid(id), row);
  }
}

TEST_F(ClientRowFieldsTest, LiteralsAndStdStringsAreAccepted) {
  const std::string name = "Li Wei";
  auto row = clients->AddclientRow({.clientid = "C1", .clientname = name, .clientsex = "m", .clientage = 34,
                                    .clientdef = "regular", .clienttel = "555-0100",
                                    .clientlog = dataset::DateTime(2024, 3, 1), .clientlei = "none",
                                    .clientbooknum = 2, .clientmoney = 120, .clientdely = 0});
  EXPECT_EQ(row->get_clientname(), "Li Wei");
  EXPECT_EQ(row->get_clientage(), 34);
}

TEST_F(ClientRowFieldsTest, TheUsualErrorsAndNothingAdded) {
  clients->AddclientRow(For("C1"));
  // "c1" differs from "C1" only in case, and it still counts as a duplicate key.
  EXPECT_THROW(clients->AddclientRow(For("c1")), dataset::ConstraintException);
  Fields empty_name = For("C2");
  empty_name.clientname = dataset::String();
  EXPECT_THROW(clients->AddclientRow(empty_name), dataset::NoNullAllowedException);
  // Building the detached row with a null name succeeds. The null is refused only when the row is
  // added, on the next line.
  dataset::Ref<Row> made = clients->NewclientRow(empty_name);
  EXPECT_THROW(clients->AddclientRow(made.get()), dataset::NoNullAllowedException);
  // Only the first C1 remains; none of the three refused adds left a row behind.
  EXPECT_EQ(clients->get_Count(), 1);
}

}  // namespace
}  // namespace typed_test
