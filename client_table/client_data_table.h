// Quillomar::clientDataTable: the typed table "client": its column set and key, typed row
// operations and typed row-change events.
//
//   My::Quillomar set;
//   auto* clients = set.get_client();
//   auto row = clients->AddclientRow("C0001", "Li Wei", "m", 34, "regular", "555-0100",
//                                    dataset::DateTime(2024, 3, 1), "none", 2, 120, 0);
//   clients->add_clientRowChanged(My::Quillomar::clientRowChangeEventHandler(&log, &Log::OnChanged));
//   for (My::Quillomar::clientRow* r : *clients) std::cout << r->get_clientname() << "\n";
//   clients->RemoveclientRow(row.get());
//   clients->RemoveclientRows([](const My::Quillomar::clientRow& r) { return r.get_clientage() > 90; });
//
// Include "typed_dataset/quillomar.h" (this header is part of it).
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <utility>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_row_builder.h>
#include <quillomar/framework_contract/data/data_row_change_event_args.h>
#include <quillomar/framework_contract/data/data_row_collection.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/delegate.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/required.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/values/subscription.h>
#include <quillomar/framework_contract/values/type.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace My {

// The table "client" of a Quillomar: eleven required columns, in this order: clientid (String,
// the primary key "Constraint1"), clientname, clientsex (String), clientage (Int32), clientdef,
// clienttel (String), clientlog (DateTime), clientlei (String), clientbooknum, clientmoney,
// clientdely (Int32). Every row it makes is a clientRow; every copy it makes is a clientDataTable.
//
// Ownership: counted (dataset::Ref); the data set's table collection owns it while it stands
// there. It owns its columns and rows through the framework's collections; the eleven column
// handles are counted caches of those columns, re-bound by name (InitVars), never the owners.
// Threads: the row operations are not thread-safe (as dataset::DataTable). The typed events are:
// each table has one re-entrant lock, held for their whole run by add_, remove_ and raise_ of all
// four events, so typed handlers run under it; another thread that subscribes, unsubscribes or
// raises on the same table waits until the running raise has ended. A handler must therefore not
// wait for a thread that needs this table's lock.
class Quillomar::clientDataTable : public dataset::DataTable {
  // A callable that a typed handler can be made from (and that is not already one).
  template <class F>
  using EnableIfCallable = std::enable_if_t<
      !std::is_same_v<std::decay_t<F>, clientRowChangeEventHandler> &&
      std::is_invocable_v<std::decay_t<F>&, dataset::ReferenceObject*, const clientRowChangeEvent&>>;

 public:
  // Design-time descriptors of the class and of its property Count.
  struct Descriptors {
    static constexpr bool DebuggerStepThrough = true;
    struct Count {
      static constexpr bool Browsable = false;
    };
  };

  // Range-for over the rows as clientRow pointers (a thin alias of the row collection's iteration).
  // The rows must not change during the loop: once a row is added or removed, the loop's next step
  // throws InvalidOperationException (the row just removed stays readable until the loop ends). To
  // remove the rows that match a test, use RemoveclientRows.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = clientRow*;
    using difference_type = std::ptrdiff_t;
    using pointer = clientRow**;
    using reference = clientRow*;
    iterator() = default;
    clientRow* operator*() const;
    iterator& operator++() {
      ++it_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++it_;
      return t;
    }
    bool operator==(const iterator& o) const = default;

   private:
    friend class clientDataTable;
    explicit iterator(dataset::DataRowCollection::iterator it) : it_(it) {}
    dataset::DataRowCollection::iterator it_;
  };
  iterator begin() const;
  iterator end() const;

  // The eleven fields of a client by name, for AddclientRow and NewclientRow. Each field must be
  // given: one left out of a designated initialiser is a compile error, never a default. Texts take
  // a dataset::String, a literal or a std::string; integers an int32_t without narrowing.
  //
  //   clients->AddclientRow({.clientid = "C1", .clientname = "Li Wei", .clientsex = "m", .clientage = 34,
  //                          .clientdef = "regular", .clienttel = "555-0100",
  //                          .clientlog = dataset::DateTime(2024, 3, 1), .clientlei = "none",
  //                          .clientbooknum = 2, .clientmoney = 120, .clientdely = 0});
  struct clientRowFields {
    dataset::Required<dataset::String> clientid;
    dataset::Required<dataset::String> clientname;
    dataset::Required<dataset::String> clientsex;
    dataset::Required<int32_t> clientage;
    dataset::Required<dataset::String> clientdef;
    dataset::Required<dataset::String> clienttel;
    dataset::Required<dataset::DateTime> clientlog;
    dataset::Required<dataset::String> clientlei;
    dataset::Required<int32_t> clientbooknum;
    dataset::Required<int32_t> clientmoney;
    dataset::Required<int32_t> clientdely;
  };

  // The number of rows in the row collection.
  int32_t get_Count() const;
  // The row at index, in the row collection's order. IndexOutOfRangeException outside the rows.
  dataset::Ref<clientRow> get_Item(int32_t index) const;

  // Makes a row, sets the eleven values by position in one write (texts as they are, the integers
  // and the date-time as value objects), adds it and returns it. A repeated clientid (ignoring case
  // inside a Quillomar) raises ConstraintException, an empty value NoNullAllowedException; then no
  // row is added and none is returned.
  dataset::Ref<clientRow> AddclientRow(dataset::String clientid, dataset::String clientname, dataset::String clientsex,
                                       int32_t clientage, dataset::String clientdef, dataset::String clienttel,
                                       dataset::DateTime clientlog, dataset::String clientlei, int32_t clientbooknum,
                                       int32_t clientmoney, int32_t clientdely);
  // The same with the fields by name: AddclientRow(fields) is the eleven-value AddclientRow with
  // the fields in column order, with the same errors.
  dataset::Ref<clientRow> AddclientRow(const clientRowFields& fields);
  // Adds a row made by NewclientRow. The framework's errors reach the caller: ArgumentException for
  // a row already in a table or made by another table, NoNullAllowedException / ConstraintException
  // for an empty field or a repeated key. Invalidates iterators.
  void AddclientRow(clientRow* row);
  // The row whose clientid equals clientid by the table's comparison rules (a hash lookup on the
  // primary key), or null when none does.
  dataset::Ref<clientRow> FindByclientid(const dataset::String& clientid) const;
  // The row collection's enumerator; each row it yields is a clientRow.
  virtual dataset::DataRowEnumerator GetEnumerator() const;
  // A clientDataTable with this table's schema and no rows, its column handles bound to its own
  // columns, with no subscribers to its typed events.
  dataset::Ref<dataset::DataTable> Clone() override;
  // A new clientRow of this table, not yet in it (Count is unchanged); its fields are empty.
  dataset::Ref<clientRow> NewclientRow();
  // A new clientRow of this table with the eleven fields set, not yet in it (add it with
  // AddclientRow(row)). An empty text (a null dataset::String) is stored as an empty field, which
  // the table refuses when the row is added (NoNullAllowedException).
  dataset::Ref<clientRow> NewclientRow(const clientRowFields& fields);
  // Takes row out of the table (RowDeleting and RowDeleted with action Delete); it stays readable.
  // RowNotInTableException when the row is this table's but does not stand in it (never added, or
  // already removed); ArgumentException for a row of another table. Invalidates iterators.
  void RemoveclientRow(clientRow* row);
  // Removes every row for which match returns true, as one operation (DataRowCollection::RemoveIf):
  // match sees each row once, in order, before anything changes; clientRowDeleting is raised for each
  // matching row and, when no handler refused, they all leave together, with clientRowDeleted for
  // each. A refusal leaves every row in the table. Returns the number of rows removed. Invalidates
  // iterators.
  int32_t RemoveclientRows(const std::function<bool(const clientRow&)>& match);

  // The typed events. add_ appends eh (a null eh changes nothing); remove_ takes out one occurrence
  // of eh (an unknown or null eh changes nothing). Both hold the table's lock. Handlers are called in
  // subscription order with this table as sender; a handler's error stops the later ones and leaves
  // the raise unchanged. A change of subscribers made during a raise applies from the next raise on.
  void add_clientRowChanged(const clientRowChangeEventHandler& eh);
  void remove_clientRowChanged(const clientRowChangeEventHandler& eh);
  void add_clientRowChanging(const clientRowChangeEventHandler& eh);
  void remove_clientRowChanging(const clientRowChangeEventHandler& eh);
  void add_clientRowDeleted(const clientRowChangeEventHandler& eh);
  void remove_clientRowDeleted(const clientRowChangeEventHandler& eh);
  void add_clientRowDeleting(const clientRowChangeEventHandler& eh);
  void remove_clientRowDeleting(const clientRowChangeEventHandler& eh);

  // The same subscriptions as RAII objects: each runs add_ with eh, or with a handler made from any
  // callable f (a lambda, a std::function) taking (dataset::ReferenceObject* sender, const
  // clientRowChangeEvent&), and returns the dataset::Subscription whose destruction runs remove_
  // with that handler. The Subscription holds a counted reference to this table.
  //
  //   auto sub = clients->SubscribeclientRowChanged([&](dataset::ReferenceObject*, const auto& e) { ... });
  [[nodiscard]] dataset::Subscription SubscribeclientRowChanged(clientRowChangeEventHandler eh) {
    return dataset::Subscription::Make(this, &clientDataTable::add_clientRowChanged,
                                       &clientDataTable::remove_clientRowChanged, std::move(eh));
  }
  [[nodiscard]] dataset::Subscription SubscribeclientRowChanging(clientRowChangeEventHandler eh) {
    return dataset::Subscription::Make(this, &clientDataTable::add_clientRowChanging,
                                       &clientDataTable::remove_clientRowChanging, std::move(eh));
  }
  [[nodiscard]] dataset::Subscription SubscribeclientRowDeleted(clientRowChangeEventHandler eh) {
    return dataset::Subscription::Make(this, &clientDataTable::add_clientRowDeleted,
                                       &clientDataTable::remove_clientRowDeleted, std::move(eh));
  }
  [[nodiscard]] dataset::Subscription SubscribeclientRowDeleting(clientRowChangeEventHandler eh) {
    return dataset::Subscription::Make(this, &clientDataTable::add_clientRowDeleting,
                                       &clientDataTable::remove_clientRowDeleting, std::move(eh));
  }
  template <class F, class = EnableIfCallable<F>>
  [[nodiscard]] dataset::Subscription SubscribeclientRowChanged(F&& f) {
    return SubscribeclientRowChanged(clientRowChangeEventHandler(std::forward<F>(f)));
  }
  template <class F, class = EnableIfCallable<F>>
  [[nodiscard]] dataset::Subscription SubscribeclientRowChanging(F&& f) {
    return SubscribeclientRowChanging(clientRowChangeEventHandler(std::forward<F>(f)));
  }
  template <class F, class = EnableIfCallable<F>>
  [[nodiscard]] dataset::Subscription SubscribeclientRowDeleted(F&& f) {
    return SubscribeclientRowDeleted(clientRowChangeEventHandler(std::forward<F>(f)));
  }
  template <class F, class = EnableIfCallable<F>>
  [[nodiscard]] dataset::Subscription SubscribeclientRowDeleting(F&& f) {
    return SubscribeclientRowDeleting(clientRowChangeEventHandler(std::forward<F>(f)));
  }

 protected:
  ~clientDataTable() override;

  // A new clientDataTable with the full column set and key; the framework's Clone fills it.
  dataset::Ref<dataset::DataTable> CreateInstance() override;
  // A new clientRow made from builder.
  dataset::Ref<dataset::DataRow> NewRowFromBuilder(const dataset::DataRowBuilder& builder) override;
  // The descriptor of clientRow.
  dataset::Type GetRowType() override;

  // Call the current handler list, if any, with i1 as sender and i2 as record, under the table's
  // lock (released also when a handler throws).
  void raise_clientRowChanged(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2);
  void raise_clientRowChanging(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2);
  void raise_clientRowDeleted(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2);
  void raise_clientRowDeleting(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2);

  // The framework's row-event hooks: each runs the base hook, then, when its typed event has
  // subscribers (tested without the lock), raises it with a new clientRowChangeEvent.
  void OnRowChanged(const dataset::DataRowChangeEventArgs& e) override;
  void OnRowChanging(const dataset::DataRowChangeEventArgs& e) override;
  void OnRowDeleted(const dataset::DataRowChangeEventArgs& e) override;
  void OnRowDeleting(const dataset::DataRowChangeEventArgs& e) override;
  // A handler of a framework or typed row event, or a class derived from this one.
  bool RowsObserved() const override;

 private:
  friend class Quillomar;
  friend class clientRow;
  friend struct TypedLayerTestPeer;  // tests reach the library-internal members through it
  using HandlerList = dataset::HandlerListField<void(dataset::ReferenceObject*, const clientRowChangeEvent&)>;

  // The table "client" with its eleven columns and the key "Constraint1"; handler lists empty.
  clientDataTable();
  // Adopts table, a table of a data set: takes its name, and its case rule, locale and namespace
  // where they differ from its data set's, then its prefix, minimum capacity and display
  // expression. No columns, no constraint, null handles: the loading sequence brings them in.
  explicit clientDataTable(dataset::DataTable* table);

  // Binds each column handle to the column of its name (null for a name the table lacks).
  void InitVars();
  void InitClass();

  // The current column handles (no lookup, no test; null after InitVars on a table that lacks
  // the column).
  dataset::DataColumn* get_clientidColumn() const noexcept { return columnclientid.get(); }
  dataset::DataColumn* get_clientnameColumn() const noexcept { return columnclientname.get(); }
  dataset::DataColumn* get_clientsexColumn() const noexcept { return columnclientsex.get(); }
  dataset::DataColumn* get_clientageColumn() const noexcept { return columnclientage.get(); }
  dataset::DataColumn* get_clientdefColumn() const noexcept { return columnclientdef.get(); }
  dataset::DataColumn* get_clienttelColumn() const noexcept { return columnclienttel.get(); }
  dataset::DataColumn* get_clientlogColumn() const noexcept { return columnclientlog.get(); }
  dataset::DataColumn* get_clientleiColumn() const noexcept { return columnclientlei.get(); }
  dataset::DataColumn* get_clientbooknumColumn() const noexcept { return columnclientbooknum.get(); }
  dataset::DataColumn* get_clientmoneyColumn() const noexcept { return columnclientmoney.get(); }
  dataset::DataColumn* get_clientdelyColumn() const noexcept { return columnclientdely.get(); }

  dataset::Ref<dataset::DataColumn> columnclientid;
  dataset::Ref<dataset::DataColumn> columnclientname;
  dataset::Ref<dataset::DataColumn> columnclientsex;
  dataset::Ref<dataset::DataColumn> columnclientage;
  dataset::Ref<dataset::DataColumn> columnclientdef;
  dataset::Ref<dataset::DataColumn> columnclienttel;
  dataset::Ref<dataset::DataColumn> columnclientlog;
  dataset::Ref<dataset::DataColumn> columnclientlei;
  dataset::Ref<dataset::DataColumn> columnclientbooknum;
  dataset::Ref<dataset::DataColumn> columnclientmoney;
  dataset::Ref<dataset::DataColumn> columnclientdely;

  // The subscribers of each event (empty from construction). Written only under lock_.
  HandlerList clientRowChanged;
  HandlerList clientRowChanging;
  HandlerList clientRowDeleted;
  HandlerList clientRowDeleting;
  mutable std::recursive_mutex lock_;
};

}  // namespace My
