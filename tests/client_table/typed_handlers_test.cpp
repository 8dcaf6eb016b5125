// Tests for typed handlers made from callables and for the typed RAII subscriptions
// (SubscribeclientRowChanged and its three siblings).
//
//   ctest -R TypedHandlersTest
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <quillomar/typed_dataset/quillomar.h>

#include "client_table/typed_fixture.h"

namespace typed_test {
namespace {

class TypedHandlersTest : public testing::Test {
 protected:
  My::Quillomar set;
  Table* clients = set.get_client();
  std::string log;
  // A handler that appends "<tag>(<clientid>)" and checks that the sender is the table.
  Handler Tagged(const std::string& tag) {
    // The handler captures the fixture pointer and its own copy of tag, so the temporary string
    // passed by the caller may go away, but the fixture must outlive the calls.
    return Handler([this, tag](dataset::ReferenceObject* sender, const Event& e) {
      EXPECT_EQ(sender, clients);
      log += tag + "(" + e.get_Row()->get_clientid().str() + ") ";
    });
  }
};

TEST_F(TypedHandlersTest, ALambdaHandlerIsRemovedThroughACopy) {
  const Handler h = Tagged("a");
  // A copy counts as equal to the handler it came from, which is what lets remove_ find the
  // subscribed one.
  const Handler copy = h;
  clients->add_clientRowChanged(h);
  clients->add_clientRowChanged(Tagged("b"));
  AddClient(*clients, "C1");
  clients->remove_clientRowChanged(copy);
  // The same tag and code do not make two handlers equal: each Tagged call makes a new one. So "b"
  // stays subscribed and still logs C2.
  clients->remove_clientRowChanged(Tagged("b"));  // another lambda: not subscribed, nothing happens
  AddClient(*clients, "C2");
  EXPECT_EQ(log, "a(C1) b(C1) b(C2) ");
}

TEST_F(TypedHandlersTest, StdFunctionsAndCaptureFreeLambdasMakeHandlers) {
  // Static so that the lambda can count without capturing anything. It is reset on the next line
  // because it keeps its value when the test is repeated in one process.
  static int free_calls = 0;
  free_calls = 0;
  std::function<void(dataset::ReferenceObject*, const Event&)> f = [this](dataset::ReferenceObject*, const Event& e) {
    log += "f(" + e.get_Row()->get_clientid().str() + ") ";
  };
  clients->add_clientRowChanging(Handler(f));
  clients->add_clientRowChanging(Handler([](dataset::ReferenceObject*, const Event&) { ++free_calls; }));
  AddClient(*clients, "C1");
  EXPECT_EQ(log, "f(C1) ");
  EXPECT_EQ(free_calls, 1);
}

TEST_F(TypedHandlersTest, EachSubscriptionWithdrawsItsHandlerWhenDestroyed) {
  {
    // Each subscription is held in a named variable because its handler stays subscribed only as
    // long as the object lives. All four end at the closing brace of this block.
    auto changing = clients->SubscribeclientRowChanging(Tagged("changing"));
    // Passes a bare generic lambda instead of a Handler, so the conversion inside the Subscribe
    // call is covered too.
    auto changed = clients->SubscribeclientRowChanged(
        [this](dataset::ReferenceObject*, const auto& e) { log += "changed(" + e.get_Row()->get_clientid().str() + ") "; });
    auto deleting = clients->SubscribeclientRowDeleting(Tagged("deleting"));
    auto deleted = clients->SubscribeclientRowDeleted(Tagged("deleted"));
    auto row = AddClient(*clients, "C1");
    clients->RemoveclientRow(row.get());
    // C2 stays in the table so that the part after the block has a row to remove.
    AddClient(*clients, "C2");
    EXPECT_EQ(log, "changing(C1) changed(C1) deleting(C1) deleted(C1) changing(C2) changed(C2) ");
  }
  log.clear();
  // This removal and the add after it would raise all four events, so an empty log shows that no
  // handler stayed behind. The Ref returned by FindByclientid lives until the end of the
  // statement, which keeps the pointer valid during the call.
  clients->RemoveclientRow(clients->FindByclientid("C2").get());
  AddClient(*clients, "C3");
  EXPECT_EQ(log, "");
}

TEST_F(TypedHandlersTest, ASubscriptionMayOutliveTheDataSet) {
  // Declared outside the block so that it is still active when the data set is destroyed.
  dataset::Subscription sub;
  {
    My::Quillomar local;
    sub = local.get_client()->SubscribeclientRowChanged(Handler([](dataset::ReferenceObject*, const Event&) {}));
  }
  sub.Unsubscribe();  // the table is kept alive by the subscription
  EXPECT_FALSE(sub.IsActive());
}

}  // namespace
}  // namespace typed_test
