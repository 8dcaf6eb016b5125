// Tests for dataset::Delegate (multicast handler lists), HandlerListField, and the collection-change
// event record CollectionChangeEventArgs.
//
//   ctest -R "DelegateTest|HandlerListFieldTest|CollectionChangeEventArgsTest"
#include <quillomar/framework_contract/values/delegate.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/event_args.h>
#include <quillomar/framework_contract/values/ref.h>

namespace dataset {
namespace {

// Handlers append "<name><x>" to the log, space-separated.
using Handler = Delegate<void(std::string& log, int x)>;

// The separator goes in only when the log already holds something, so the first entry has no
// leading space and a log that no handler touched stays "", which is how the tests recognise that
// nothing ran.
void Append(std::string& log, const std::string& entry) {
  if (!log.empty()) log += ' ';
  log += entry;
}

// Each method leaves its own mark, so a log tells which one ran: for name "a" and x = 1, On gives
// "a1", Other "a.1", Look "a~1" and Throw "a!1".
struct Recorder {
  std::string name;
  void On(std::string& log, int x) { Append(log, name + std::to_string(x)); }
  void Other(std::string& log, int x) { Append(log, name + "." + std::to_string(x)); }
  void Look(std::string& log, int x) const { Append(log, name + "~" + std::to_string(x)); }
  // Logs before it throws, so the log proves that the handler was entered.
  void Throw(std::string& log, int x) {
    Append(log, name + "!" + std::to_string(x));
    throw ConstraintException("refused");
  }
};

void FreeF(std::string& log, int x) { Append(log, "f" + std::to_string(x)); }
void FreeG(std::string& log, int x) { Append(log, "g" + std::to_string(x)); }

// Starts from a fresh log on each call, so results never mix. The default x explains the 1 at the
// end of the expected entries.
std::string Calls(const Handler& h, int x = 1) {
  std::string log;
  h.Invoke(log, x);
  return log;
}

// The handlers point at the recorders of the same fixture object. gtest builds a new fixture for
// each test, so no test sees another's lists.
class DelegateTest : public testing::Test {
 protected:
  Recorder ra{"a"}, rb{"b"}, rc{"c"};
  Handler a{&ra, &Recorder::On};
  Handler b{&rb, &Recorder::On};
  Handler c{&rc, &Recorder::On};

  // Folds the handlers from left to right, starting with the null list: List({a, b}) is
  // Combine(Combine(null, a), b). The order of the arguments is therefore the order of the calls,
  // and duplicates are kept.
  static Handler List(std::initializer_list<Handler> hs) {
    Handler out;
    for (const Handler& h : hs) out = Handler::Combine(out, h);
    return out;
  }
};

TEST_F(DelegateTest, NullPartsGiveTheNullList) {
  // The typed null pointers select the receiver, method and function constructors; a bare nullptr
  // cannot say which of these is meant.
  Recorder* no_receiver = nullptr;
  void (Recorder::*no_method)(std::string&, int) = nullptr;
  void (*no_function)(std::string&, int) = nullptr;
  for (const Handler& h : {Handler(), Handler(nullptr), Handler(no_receiver, &Recorder::On), Handler(&ra, no_method),
                           Handler(no_function)}) {
    EXPECT_TRUE(h.IsNull());
    EXPECT_FALSE(h);
    EXPECT_EQ(h.Count(), 0u);
    EXPECT_EQ(Calls(h), "");  // invoking the null list does nothing
  }
  // Counterpart to the cases above: with both receiver and method present, the list has one entry.
  EXPECT_EQ(a.Count(), 1u);
}

TEST_F(DelegateTest, CombineAppendsInOrder) {
  EXPECT_EQ(Calls(Handler::Combine(a, b)), "a1 b1");
  EXPECT_EQ(Calls(Handler::Combine(b, a)), "b1 a1");
  // Adding a handler that is already in the list adds a second entry; it is not merged with the
  // first.
  EXPECT_EQ(Calls(Handler::Combine(Handler::Combine(a, b), a)), "a1 b1 a1");
  EXPECT_EQ(Calls(Handler::Combine(List({a, b}), List({c, a}))), "a1 b1 c1 a1");
  EXPECT_EQ(List({a, b, c}).Count(), 3u);
}

TEST_F(DelegateTest, CombineWithNullReturnsTheOtherList) {
  const Handler ab = List({a, b});
  // SameObject asks for more than equal entries: Combine must hand back the other operand itself,
  // not a list rebuilt from it.
  EXPECT_TRUE(Handler::SameObject(Handler::Combine(ab, Handler()), ab));
  EXPECT_TRUE(Handler::SameObject(Handler::Combine(Handler(), ab), ab));
  EXPECT_TRUE(Handler::Combine(Handler(), Handler()).IsNull());
}

TEST_F(DelegateTest, RemoveTakesOutTheLastOccurrence) {
  struct Case {
    const char* name;
    Handler source;
    Handler value;
    const char* after;  // the log of the result
    bool same_object;   // the result is the source list itself
  };
  // A value of several handlers matches only as an unbroken run in the same order, and the last
  // match goes. In {a, b, c, a, b} the run {a, b} starts at positions 0 and 3; the one at 3 is
  // taken out, leaving "a1 b1 c1".
  const Case cases[] = {
      {"one of one", a, a, "", false},
      {"the last of two equal", List({a, b, a}), a, "a1 b1", false},
      {"the middle", List({a, b, c}), b, "a1 c1", false},
      {"a run", List({a, b, c}), List({b, c}), "a1", false},
      {"the last of two runs", List({a, b, c, a, b}), List({a, b}), "a1 b1 c1", false},
      {"the whole list", List({a, b}), List({a, b}), "", false},
      {"a run that is not contiguous", List({a, b, c}), List({a, c}), "a1 b1 c1", true},
      {"a run in another order", List({a, b}), List({b, a}), "a1 b1", true},
      {"longer than the source", a, List({a, a}), "a1", true},
      {"an unknown handler", List({a, b}), c, "a1 b1", true},
      {"null", List({a, b}), Handler(), "a1 b1", true},
      {"from the null list", Handler(), a, "", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Handler result = Handler::Remove(k.source, k.value);
    EXPECT_EQ(Calls(result), k.after);
    // When nothing matches, the source comes back as the same object. "One of one" and "from the
    // null list" both log nothing, but only the second has its source returned, since null minus
    // anything is still that null list.
    EXPECT_EQ(Handler::SameObject(result, k.source), k.same_object);
    // An empty log alone would not show that removing the last entry yields the null list, so that
    // is checked separately.
    if (std::string(k.after).empty()) {
      EXPECT_TRUE(result.IsNull());
    }
  }
}

TEST_F(DelegateTest, StoredListsAreNeverAltered) {
  Handler list = List({a, b});
  const Handler before = list;
  list = Handler::Combine(list, c);
  EXPECT_EQ(Calls(before), "a1 b1");
  EXPECT_EQ(Calls(list), "a1 b1 c1");

  // A second snapshot, taken before the removals: neither taking an entry from the middle nor one
  // from the front may show through it.
  const Handler middle = list;
  list = Handler::Remove(list, b);
  list = Handler::Remove(list, a);
  EXPECT_EQ(Calls(before), "a1 b1");
  EXPECT_EQ(Calls(middle), "a1 b1 c1");
  EXPECT_EQ(Calls(list), "c1");
}

TEST_F(DelegateTest, SameHandlerMeansSameFunctionOnSameReceiver) {
  Recorder twin{"a"};  // same class and state as ra, another object
  struct Case {
    const char* name;
    Handler x;
    Handler y;
    bool same;
  };
  const Case cases[] = {
      {"same method, same receiver", Handler(&ra, &Recorder::On), Handler(&ra, &Recorder::On), true},
      {"same method, two receivers", Handler(&ra, &Recorder::On), Handler(&twin, &Recorder::On), false},
      {"two methods, one receiver", Handler(&ra, &Recorder::On), Handler(&ra, &Recorder::Other), false},
      {"const method twice", Handler(&ra, &Recorder::Look), Handler(&ra, &Recorder::Look), true},
      {"const and non-const method", Handler(&ra, &Recorder::Look), Handler(&ra, &Recorder::On), false},
      {"const method via a const receiver", Handler(&ra, &Recorder::Look),
       Handler(static_cast<const Recorder*>(&ra), &Recorder::Look), true},
      {"same free function", Handler(&FreeF), Handler(&FreeF), true},
      {"two free functions", Handler(&FreeF), Handler(&FreeG), false},
      {"free function and method", Handler(&FreeF), Handler(&ra, &Recorder::On), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.x == k.y, k.same);
    // Sameness is what Remove uses.
    EXPECT_EQ(Handler::Remove(k.x, k.y).IsNull(), k.same);
  }
  // The twin logs the same "a1" as ra, so the log cannot tell the two receivers apart; only the
  // comparison above can.
  EXPECT_EQ(Calls(Handler(&twin, &Recorder::On)), "a1");
  EXPECT_EQ(Calls(List({Handler(&ra, &Recorder::Look), Handler(&FreeF), Handler(&ra, &Recorder::Other)})),
            "a~1 f1 a.1");
}

// A receiver whose handler lives in a second base class: the receiver pointer must be adjusted, and
// the same object seen through either class is the same receiver.
struct Padding {
  // Both bases are polymorphic and hold data, so their subobjects in a LoudListener lie at
  // different addresses, and a receiver pointer may change value when converted to Listener*.
  virtual ~Padding() = default;
  int pad = 0;
};
struct Listener {
  virtual ~Listener() = default;
  std::string name = "l";
  virtual void Hear(std::string& log, int x) { Append(log, name + std::to_string(x)); }
};
struct LoudListener : Padding, Listener {
  void Hear(std::string& log, int x) override { Append(log, name + "!" + std::to_string(x)); }
};

TEST_F(DelegateTest, ReceiverInASecondBaseClass) {
  LoudListener loud;
  // The receiver is given as LoudListener* while the method belongs to Listener. The pointer has
  // to be converted before it is stored or compared, or this handler would differ from
  // through_base.
  const Handler through_derived(&loud, &Listener::Hear);
  const Handler through_base(static_cast<Listener*>(&loud), &Listener::Hear);
  EXPECT_EQ(through_derived, through_base);
  EXPECT_EQ(Calls(through_derived), "l!1");  // the override runs
  EXPECT_TRUE(Handler::Remove(through_derived, through_base).IsNull());
}

TEST_F(DelegateTest, InvokeStopsAtTheFirstExceptionWhichPropagatesUnchanged) {
  Recorder rt{"t"};
  const Handler list = List({a, Handler(&rt, &Recorder::Throw), b});
  std::string log;
  EXPECT_THROW(list.Invoke(log, 1), ConstraintException);
  // The log is passed by reference, so entries made before the exception survive it. The missing
  // "b1" shows that the handler after the throwing one did not run.
  EXPECT_EQ(log, "a1 t!1");

  // The call operator is Invoke.
  log.clear();
  EXPECT_THROW(list(log, 2), ConstraintException);
  EXPECT_EQ(log, "a2 t!2");
}

// A list stored in a field and invoked in place: handlers that change the field while it runs
// affect the next invocation only. This is how the data classes raise their events.
class Publisher {
 public:
  Handler list;
  void Raise(std::string& log, int x) { list.Invoke(log, x); }
};

struct SelfRemover {
  Publisher* publisher;
  Handler me;
  Handler extra;
  void On(std::string& log, int x) {
    Append(log, "s" + std::to_string(x));
    // This assignment replaces the very list that is being invoked, so Invoke cannot rely on the
    // field to keep the running list alive. The field goes from {a, s, b} to {a, b}, then to {a,
    // b, c}.
    publisher->list = Handler::Remove(publisher->list, me);
    publisher->list = Handler::Combine(publisher->list, extra);
  }
};

TEST_F(DelegateTest, ChangesDuringInvokeApplyToTheNextInvocation) {
  Publisher pub;
  SelfRemover s{&pub, {}, c};
  // The handler needs the address of s, so it is set once s exists. It must also be set before the
  // next line copies it into the list; a null handler there would add no entry.
  s.me = Handler(&s, &SelfRemover::On);
  pub.list = List({a, s.me, b});

  std::string log;
  pub.Raise(log, 1);  // s removes itself and adds c; this call still runs the list it started with
  EXPECT_EQ(log, "a1 s1 b1");
  log.clear();
  pub.Raise(log, 2);
  EXPECT_EQ(log, "a2 b2 c2");
}

// ---------------------------------------------------------------------------------------------
// HandlerListField.

TEST_F(DelegateTest, HandlerListFieldStoresAndSharesTheList) {
  HandlerListField<void(std::string&, int)> field;
  EXPECT_TRUE(field.IsEmpty());
  EXPECT_TRUE(field.Get().IsNull());

  const Handler ab = List({a, b});
  field.Set(ab);
  EXPECT_FALSE(field.IsEmpty());
  EXPECT_TRUE(Handler::SameObject(field.Get(), ab));  // shared, not copied
  EXPECT_EQ(Calls(field.Get()), "a1 b1");

  const Handler held = field.Get();
  // Changing a field means taking the list out, deriving a new one and storing that; the list
  // taken out is not edited.
  field.Set(Handler::Remove(field.Get(), a));
  EXPECT_EQ(Calls(field.Get()), "b1");
  EXPECT_EQ(Calls(held), "a1 b1");  // a list taken out earlier keeps its entries

  // Removing the last entry gives the null list, and storing that makes the field empty again.
  field.Set(Handler::Remove(field.Get(), b));
  EXPECT_TRUE(field.IsEmpty());
  EXPECT_TRUE(field.Get().IsNull());

  field.Set(c);  // left set: the field releases it when destroyed
  EXPECT_TRUE(Handler::SameObject(field.Get(), c));
}

// ---------------------------------------------------------------------------------------------
// CollectionChangeEventArgs.

class Element : public RefCounted {
 public:
  // Shared by all tests in the process, so a test that counts destructions sets it to zero first.
  static int destroyed;

 protected:
  // Protected, so an Element cannot be a local variable or be deleted directly; it goes away
  // through its reference count.
  ~Element() override { ++destroyed; }
};
int Element::destroyed = 0;

// Pins the numeric values, so reordering the enumerators fails here. CollectionWatcher also writes
// these numbers to its log.
TEST(CollectionChangeEventArgsTest, ActionNumbers) {
  EXPECT_EQ(static_cast<int>(CollectionChangeAction::Add), 1);
  EXPECT_EQ(static_cast<int>(CollectionChangeAction::Remove), 2);
  EXPECT_EQ(static_cast<int>(CollectionChangeAction::Refresh), 3);
}

TEST(CollectionChangeEventArgsTest, KeepsTheElementAlive) {
  Element::destroyed = 0;
  Ref<Element> element = MakeRef<Element>();
  // Holds no reference. After element.reset() it stays valid only as long as the record e does.
  Element* raw = element.get();
  {
    const CollectionChangeEventArgs e(CollectionChangeAction::Remove, element);
    // Gives up the test's own reference, leaving the record as sole owner, hence the count of 1
    // below. Leaving the block destroys the record and with it the element.
    element.reset();
    EXPECT_EQ(Element::destroyed, 0);
    EXPECT_EQ(e.get_Element(), raw);
    EXPECT_EQ(e.get_Action(), CollectionChangeAction::Remove);
    EXPECT_EQ(raw->RefCountForTesting(), 1u);
  }
  EXPECT_EQ(Element::destroyed, 1);

  const CollectionChangeEventArgs refresh(CollectionChangeAction::Refresh, nullptr);
  EXPECT_EQ(refresh.get_Element(), nullptr);
}

// Logs the action number, then "s" or "-" for the sender and "e" or "-" for the element: Add with
// both present gives "1se", Refresh with neither gives "3--".
struct CollectionWatcher {
  std::string log;
  void OnChanged(ReferenceObject* sender, const CollectionChangeEventArgs& e) {
    Append(log,
           std::to_string(static_cast<int>(e.get_Action())) + (sender ? "s" : "-") + (e.get_Element() ? "e" : "-"));
  }
};

TEST(CollectionChangeEventArgsTest, HandlerReceivesSenderAndRecord) {
  CollectionWatcher w;
  const CollectionChangeEventHandler h(&w, &CollectionWatcher::OnChanged);
  Ref<Element> sender = MakeRef<Element>();
  // The element is owned only by the temporary record, which lives until the end of the full
  // expression and so outlasts the call. The sender is passed as a plain pointer and kept alive by
  // the local Ref.
  h.Invoke(sender.get(), CollectionChangeEventArgs(CollectionChangeAction::Add, MakeRef<Element>()));
  h.Invoke(nullptr, CollectionChangeEventArgs(CollectionChangeAction::Refresh, nullptr));
  EXPECT_EQ(w.log, "1se 3--");
}

}  // namespace
}  // namespace dataset
