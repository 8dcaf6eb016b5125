// Tests for handlers made from callables (lambdas, std::function, function objects) and for
// dataset::Subscription.
//
//   ctest -R "CallableHandlerTest|SubscriptionTest"
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/values/delegate.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/subscription.h>

namespace dataset {
namespace {

using Handler = Delegate<void(std::string& log, int x)>;

// Runs the handler list on an empty log, so the returned text shows which handlers ran, in what
// order and with which argument.
std::string Calls(const Handler& h, int x = 1) {
  std::string log;
  h.Invoke(log, x);
  return log;
}

void Free(std::string& log, int x) { log += "f" + std::to_string(x); }

TEST(CallableHandlerTest, EveryKindOfCallableIsCalledWithTheArguments) {
  std::string captured = "c";
  struct Functor {
    // Counts earlier calls and is added to x, so a repeated call on the same object gives a
    // different text: with x = 5 the first logs "o5", the second "o6".
    int calls = 0;
    void operator()(std::string& log, int x) { log += "o" + std::to_string(x + calls++); }
  };
  const std::function<void(std::string&, int)> function = [](std::string& log, int x) { log += "s" + std::to_string(x); };
  const Handler handlers[] = {
      Handler([](std::string& log, int x) { log += "l" + std::to_string(x); }),              // no captures
      Handler([&captured](std::string& log, int x) { log += captured + std::to_string(x); }),  // a capture
      Handler(function),                                                                        // std::function
      Handler(Functor{}),                                                                       // a function object
      Handler([](std::string& log, auto x) { log += "g" + std::to_string(x); }),               // a generic lambda
  };
  // The letter identifies the kind of callable and the digit is the x passed in. The function
  // object also gives 2, because its count is still 0 on its first call.
  const char* expected[] = {"l2", "c2", "s2", "o2", "g2"};
  for (size_t i = 0; i < std::size(handlers); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Calls(handlers[i], 2), expected[i]);
  }
  // The handler keeps its own callable, with its state, across calls and copies.
  const Handler counting(Functor{});
  const Handler copy = counting;
  EXPECT_EQ(Calls(counting, 5), "o5");
  // The copy sees the count that the call through counting left at 1, so 5 + 1 is logged. A
  // callable duplicated by the copy would start from 0 and log "o5" again.
  EXPECT_EQ(Calls(copy, 5), "o6");
}

TEST(CallableHandlerTest, CopiesAreTheSameHandlerAndSeparateCallablesDiffer) {
  auto body = [](std::string& log, int) { log += "x"; };
  const Handler h(body);
  const Handler copy = h;                // the same handler
  const Handler other(body);             // another handler, from a copy of the same lambda
  const Handler different([](std::string& log, int) { log += "y"; });
  EXPECT_EQ(h, copy);
  // Equality goes by the stored callable, not by its code: both handlers came from body, but each
  // construction stored its own.
  EXPECT_FALSE(h == other);
  EXPECT_FALSE(h == different);

  // remove with a copy takes the handler out; a handler made from the same lambda again does not.
  Handler list = Handler::Combine(Handler::Combine(h, different), h);
  EXPECT_EQ(Calls(list), "xyx");
  // No entry in the list equals other, so Remove gives back the same sequence instead of failing.
  EXPECT_EQ(Calls(Handler::Remove(list, other)), "xyx");
  // Of the two entries equal to copy, the last one goes: "xyx" becomes "xy". Taking the first
  // would leave "yx".
  list = Handler::Remove(list, copy);
  EXPECT_EQ(Calls(list), "xy");
  // The inner call takes out the remaining x and the outer one the y. Removing the last entry
  // gives the null list, not a list that is empty but non-null.
  list = Handler::Remove(Handler::Remove(list, copy), different);
  EXPECT_TRUE(list.IsNull());
}

TEST(CallableHandlerTest, EmptyCallablesGiveTheNullList) {
  // Invoking an empty std::function throws std::bad_function_call, so it must be recognised when
  // the handler is built, not when it is called.
  EXPECT_TRUE(Handler(std::function<void(std::string&, int)>()).IsNull());
  // A typed pointer is used so that the constructor for callables is tested; a bare nullptr could
  // select another overload.
  void (*none)(std::string&, int) = nullptr;
  EXPECT_TRUE(Handler(none).IsNull());
  EXPECT_EQ(Calls(Handler(&Free)), "f1");
}

TEST(CallableHandlerTest, TheCallableLivesAsLongAsTheLastListThatHoldsIt) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  Handler list;
  {
    // The lambda captures its own shared_ptr by value. After the reset below, that capture is the
    // only owner of the int, so watch tells whether the callable still exists.
    Handler h([token](std::string& log, int) { log += std::to_string(*token); });
    token.reset();
    list = Handler::Combine(list, h);
  }
  EXPECT_EQ(Calls(list), "7");
  EXPECT_FALSE(watch.expired());
  // h went away with its block, so this drops the last list holding the callable, and the captured
  // token is destroyed with it.
  list = nullptr;
  EXPECT_TRUE(watch.expired());
}

TEST(CallableHandlerTest, AnExceptionOfALambdaStopsTheLaterHandlers) {
  Handler list = Handler::Combine(Handler([](std::string& log, int) {
                                    log += "a";
                                    throw ConstraintException("no");
                                  }),
                                  Handler([](std::string& log, int) { log += "b"; }));
  // The log is kept here rather than made by Calls, whose local string would be lost when the
  // exception leaves it. What was written before the throw can then be checked.
  std::string log;
  EXPECT_THROW(list.Invoke(log, 1), ConstraintException);
  EXPECT_EQ(log, "a");
}

// A table with one key column and a row-changed counter made from a lambda.
class SubscriptionTest : public testing::Test {
 protected:
  // table is already built at this point, although it is declared further down: default member
  // initialisers run before the constructor body.
  SubscriptionTest() { table->get_Columns().Add("id", Type::String()); }
  void AddRow(const char* id) {
    Ref<DataRow> row = table->NewRow();
    row->set_Item("id", String(id));
    table->get_Rows().Add(row.get());
  }
  Subscription SubscribeCounter() {
    // Both accessors are passed, since the subscription needs the remove function later to
    // withdraw the handler. The lambda captures this, so a handler left on the table counts into
    // heard for as long as the fixture lives.
    return Subscription::Make(table.get(), &DataTable::add_RowChanged, &DataTable::remove_RowChanged,
                              DataRowChangeEventHandler([this](ReferenceObject*, const DataRowChangeEventArgs&) { ++heard; }));
  }
  Ref<DataTable> table = MakeRef<DataTable>("t");
  int heard = 0;
};

TEST_F(SubscriptionTest, DestroyingTheSubscriptionWithdrawsTheHandler) {
  {
    Subscription sub = SubscribeCounter();
    EXPECT_TRUE(sub.IsActive());
    AddRow("a");
    EXPECT_EQ(heard, 1);
  }
  AddRow("b");
  EXPECT_EQ(heard, 1);
}

TEST_F(SubscriptionTest, MovingHandsTheSubscriptionOverAndUnsubscribeRunsOnce) {
  Subscription outer;
  EXPECT_FALSE(outer.IsActive());
  {
    Subscription sub = SubscribeCounter();
    // The handler stays attached through the move. Row "a" is added after sub has been destroyed
    // and is still counted, which shows that the emptied object withdrew nothing.
    outer = std::move(sub);
    EXPECT_FALSE(sub.IsActive());  // NOLINT(bugprone-use-after-move): a moved-from Subscription is empty
  }
  AddRow("a");
  EXPECT_EQ(heard, 1);
  outer.Unsubscribe();
  // A repeated call finds nothing left to withdraw and must be harmless.
  outer.Unsubscribe();
  EXPECT_FALSE(outer.IsActive());
  AddRow("b");
  EXPECT_EQ(heard, 1);

  // Assigning over an active subscription withdraws the old one.
  Subscription first = SubscribeCounter();
  // The right side is evaluated first, so two counters are attached for a moment before the old
  // one is withdrawn. Row "c" then takes heard from 1 to 2; 3 would mean that both were still
  // listening.
  first = SubscribeCounter();
  AddRow("c");
  EXPECT_EQ(heard, 2);
}

TEST_F(SubscriptionTest, ReleaseLeavesTheHandlerSubscribed) {
  {
    Subscription sub = SubscribeCounter();
    // Gives up ownership without withdrawing, so the destructor at the end of the block leaves the
    // handler on the table.
    sub.Release();
    EXPECT_FALSE(sub.IsActive());
  }
  AddRow("a");
  EXPECT_EQ(heard, 1);
}

TEST_F(SubscriptionTest, TheSubscriptionKeepsACountedSourceAlive) {
  DataSet set;
  Ref<DataTable> t = set.get_Tables().Add("kept");
  DataTable* raw = t.get();
  int calls = 0;
  Subscription sub = Subscription::Make(
      raw, &DataTable::add_RowDeleted, &DataTable::remove_RowDeleted,
      DataRowChangeEventHandler([&calls](ReferenceObject*, const DataRowChangeEventArgs&) { ++calls; }));
  // Takes away the reference held by the set; t still holds one until the next line.
  set.get_Tables().Remove(raw);
  t = nullptr;                       // only the subscription holds the table now
  sub.Unsubscribe();                 // runs on a live table (AddressSanitizer would see otherwise)
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace dataset
