// Tests of the typed row-change events of Quillomar::clientDataTable: order, records, handler
// lists, errors in handlers, nesting, and the table's lock across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_table/typed_fixture.h"
#include <quillomar/framework_contract/data/data_row_change_event_args.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

using My::Quillomar;
using typed_test::AddClient;
using typed_test::Event;
using typed_test::EventLog;
using typed_test::Handler;
using typed_test::Row;
using typed_test::Table;

static_assert(Event::Descriptors::DebuggerStepThrough);

// A handler with a name; calls `action` (if any) after recording itself.
struct Named {
  std::string name;
  std::string* log;
  std::function<void(const Event&)> action;
  void On(dataset::ReferenceObject*, const Event& e) {
    if (!log->empty()) *log += ' ';
    *log += name;
    if (action) action(e);
  }
  Handler handler() { return Handler(this, &Named::On); }
};

class ClientEventsTest : public ::testing::Test {
 protected:
  Quillomar set;
  Table& table = *set.get_client();
  EventLog log;
  std::string calls;
};

TEST_F(ClientEventsTest, RowLifecycleRaisesEachEventWithTheTableAndTheVeryRow) {
  log.SubscribeAll(table);
  dataset::Ref<Row> row = AddClient(table, "C1");
  row->AcceptChanges();
  row->set_clientname("changed");
  row->Delete();
  dataset::Ref<Row> second = AddClient(table, "C2");
  table.RemoveclientRow(second.get());

  EXPECT_EQ(log.text,
            "Changing(Add,C1) Changed(Add,C1) Changing(Commit,C1) Changed(Commit,C1) "
            "Changing(Change,C1) Changed(Change,C1) Deleting(Delete,C1) Deleted(Delete,C1) "
            "Changing(Add,C2) Changed(Add,C2) Deleting(Delete,C2) Deleted(Delete,C2)");
  ASSERT_EQ(log.rows.size(), 12u);
  for (size_t i = 0; i < log.rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.senders[i], &table);
    EXPECT_EQ(log.rows[i], i < 8 ? row.get() : second.get());
  }
}

TEST_F(ClientEventsTest, TypedHandlersRunAfterTheFrameworkHookAndOnlyWhenSubscribed) {
  struct Base {
    std::string* out;
    void On(dataset::ReferenceObject*, const dataset::DataRowChangeEventArgs& e) {
      *out += std::string(*out == "" ? "" : " ") + "Base(" + typed_test::ActionName(e.get_Action()) + ")";
    }
  } base{&log.text};
  table.add_RowChanging(dataset::DataRowChangeEventHandler(&base, &Base::On));
  table.add_RowChanged(dataset::DataRowChangeEventHandler(&base, &Base::On));
  AddClient(table, "C1");
  EXPECT_EQ(log.text, "Base(Add) Base(Add)");

  log.text.clear();
  table.add_clientRowChanging(Handler(&log, &EventLog::OnChanging));
  table.add_clientRowChanged(Handler(&log, &EventLog::OnChanged));
  AddClient(table, "C2");
  EXPECT_EQ(log.text, "Base(Add) Changing(Add,C2) Base(Add) Changed(Add,C2)");
}

TEST_F(ClientEventsTest, HandlersRunInSubscriptionOrderAndRemoveTakesOutOneOccurrence) {
  Named a{"A", &calls, {}}, b{"B", &calls, {}}, never{"N", &calls, {}};
  table.add_clientRowChanged(a.handler());
  table.add_clientRowChanged(b.handler());
  table.add_clientRowChanged(a.handler());
  table.add_clientRowChanged(Handler());  // null: nothing changes
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* expected;
  };
  const Step steps[] = {
      {"A B A subscribed", [] {}, "A B A"},
      {"unknown and null removed",
       [&] {
         table.remove_clientRowChanged(never.handler());
         table.remove_clientRowChanged(Handler());
       },
       "A B A"},
      {"A removed once", [&] { table.remove_clientRowChanged(a.handler()); }, "A B"},
      {"A removed again", [&] { table.remove_clientRowChanged(a.handler()); }, "B"},
      {"B removed", [&] { table.remove_clientRowChanged(b.handler()); }, ""},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    calls.clear();
    AddClient(table, "C" + std::to_string(++n));
    EXPECT_EQ(calls, s.expected);
  }
}

TEST_F(ClientEventsTest, ThrowingHandlerStopsTheLaterOnesAndItsErrorReachesTheCaller) {
  Named a{"A", &calls, {}}, thrower{"T", &calls, [](const Event&) { throw std::runtime_error("handler failed"); }},
      b{"B", &calls, {}}, c{"C", &calls, {}};
  table.add_clientRowChanged(a.handler());
  table.add_clientRowChanged(thrower.handler());
  table.add_clientRowChanged(b.handler());

  EXPECT_THROW(AddClient(table, "C1"), std::runtime_error);
  EXPECT_EQ(calls, "A T");

  // The lock was released: another thread can subscribe (it would wait forever otherwise).
  std::thread other([&] { table.add_clientRowChanged(c.handler()); });
  other.join();

  // The next notification calls the list from its start again.
  calls.clear();
  EXPECT_THROW(AddClient(table, "C2"), std::runtime_error);
  EXPECT_EQ(calls, "A T");
  table.remove_clientRowChanged(thrower.handler());
  calls.clear();
  AddClient(table, "C3");
  EXPECT_EQ(calls, "A B C");
}

TEST_F(ClientEventsTest, ChangesOfSubscribersDuringARaiseApplyFromTheNextRaise) {
  Named later{"L", &calls, {}}, added{"N", &calls, {}};
  Named first{"F", &calls, [&](const Event&) {
                table.remove_clientRowChanged(later.handler());
                table.add_clientRowChanged(added.handler());
              }};
  table.add_clientRowChanged(first.handler());
  table.add_clientRowChanged(later.handler());

  AddClient(table, "C1");
  EXPECT_EQ(calls, "F L");
  calls.clear();
  first.action = nullptr;
  AddClient(table, "C2");
  EXPECT_EQ(calls, "F N");
}

TEST_F(ClientEventsTest, HandlerThatChangesAnotherRowCausesANestedEventAtOnce) {
  Named nester{"N", &log.text, {}};
  nester.action = [&](const Event& e) {
    if (e.get_Row()->get_clientid() != "C1") return;
    AddClient(table, "C2");
    log.text += " resume";
  };
  table.add_clientRowChanged(Handler(&log, &EventLog::OnChanged));
  table.add_clientRowChanged(nester.handler());
  AddClient(table, "C1");
  EXPECT_EQ(log.text, "Changed(Add,C1) N Changed(Add,C2) N resume");
  EXPECT_EQ(table.get_Count(), 2);
}

TEST_F(ClientEventsTest, CopiesOfTheTableAndOfTheDataSetHaveNoSubscribers) {
  log.SubscribeAll(table);
  dataset::Ref<dataset::DataTable> tableCopy = table.Clone();
  std::unique_ptr<dataset::DataSet> setCopy = set.Clone();
  AddClient(static_cast<Table&>(*tableCopy), "C1");
  AddClient(*static_cast<Quillomar&>(*setCopy).get_client(), "C1");
  EXPECT_EQ(log.text, "");
}

TEST_F(ClientEventsTest, RecordKeepsItsRowAlive) {
  std::vector<Event> kept;
  Named keeper{"K", &calls, [&](const Event& e) { kept.push_back(e); }};
  table.add_clientRowDeleted(keeper.handler());
  dataset::Ref<Row> row = AddClient(table, "C1");
  Row* raw = row.get();
  table.RemoveclientRow(raw);
  row.reset();  // the row is in no collection and no Ref of the test names it any more
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].get_Row(), raw);
  EXPECT_EQ(kept[0].get_Row()->get_clientid(), "C1");
  EXPECT_EQ(kept[0].get_Action(), dataset::DataRowAction::Delete);
}

// ---- The table's lock across threads ------------------------------------------------------------

// A one-shot signal between threads.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(m_);
    set_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(m_);
    cv_.wait(hold, [&] { return set_; });
  }
  // False when the signal did not come within the limit (the limit only guards against a hang).
  bool WaitFor(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(m_);
    return cv_.wait_for(hold, limit, [&] { return set_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Events appended from several threads, in the order they happen.
class SharedLog {
 public:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> hold(m_);
    text_ += text_.empty() ? s : " " + s;
  }
  std::string Text() {
    std::lock_guard<std::mutex> hold(m_);
    return text_;
  }

 private:
  std::mutex m_;
  std::string text_;
};

struct Noop {
  void On(dataset::ReferenceObject*, const Event&) {}
};

// While a handler of the table runs, another thread's subscription to the same table cannot
// return: the handler logs its end before returning, and the other thread logs after add_ returns,
// so with the lock held for the whole raise the order is fixed. (The pause only widens the window
// in which a missing lock would show; nothing depends on its length.)
TEST_F(ClientEventsTest, SubscriptionFromAnotherThreadWaitsForTheRunningRaise) {
  Signal entered, calling;
  SharedLog order;
  Noop noop;
  Named blocker{"H", &calls, [&](const Event&) {
                  entered.Set();
                  calling.Wait();
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  order.Add("handler-end");
                }};
  table.add_clientRowChanged(blocker.handler());

  std::thread other([&] {
    entered.Wait();
    calling.Set();
    table.add_clientRowChanging(Handler(&noop, &Noop::On));
    order.Add("subscribe-returned");
  });
  AddClient(table, "C1");
  other.join();
  EXPECT_EQ(order.Text(), "handler-end subscribe-returned");
}

// While a handler of table A waits for another thread's subscription to table B, that subscription
// completes: B's lock is B's own.
TEST_F(ClientEventsTest, SubscriptionToAnotherTableDoesNotWait) {
  Quillomar otherSet;
  Table& tableB = *otherSet.get_client();
  Signal entered, subscribedB;
  bool arrived = false;
  Noop noop;
  Named waiter{"H", &calls, [&](const Event&) {
                 entered.Set();
                 arrived = subscribedB.WaitFor(std::chrono::seconds(30));
               }};
  table.add_clientRowChanged(waiter.handler());

  std::thread other([&] {
    entered.Wait();
    tableB.add_clientRowChanged(Handler(&noop, &Noop::On));
    subscribedB.Set();
  });
  AddClient(table, "C1");
  other.join();
  EXPECT_TRUE(arrived);
}

// Subscribers come and go on other threads while rows change on this one; each raise sees one whole
// list. When every thread has taken out what it put in, the lists are empty again.
TEST_F(ClientEventsTest, ConcurrentSubscriptionsAndRaisesKeepTheListsWhole) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> calledTotal{0};
  struct Counter {
    std::atomic<int>* total;
    void On(dataset::ReferenceObject*, const Event&) { total->fetch_add(1, std::memory_order_relaxed); }
  };
  std::vector<Counter> counters(kThreads, Counter{&calledTotal});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Handler h(&counters[static_cast<size_t>(t)], &Counter::On);
      for (int i = 0; i < kRounds; ++i) {
        table.add_clientRowChanged(h);
        table.add_clientRowDeleting(h);
        table.remove_clientRowChanged(h);
        table.remove_clientRowDeleting(h);
      }
    });
  for (int i = 0; i < kRounds; ++i) {
    dataset::Ref<Row> row = AddClient(table, "C" + std::to_string(i));
    table.RemoveclientRow(row.get());
  }
  for (std::thread& t : threads) t.join();

  int before = calledTotal.load();
  dataset::Ref<Row> row = AddClient(table, "last");
  table.RemoveclientRow(row.get());
  EXPECT_EQ(calledTotal.load(), before);
  EXPECT_EQ(table.get_Count(), 0);
}

}  // namespace
