// DataRowCollection: the rows of one table, in order (rows marked deleted included until their
// deletion is accepted). Owns its rows.
//
//   auto& rows = table->get_Rows();
//   rows.Add(row);
//   dataset::Ref<dataset::DataRow> hit = rows.Find(dataset::String("C1"));   // by primary key; null on a miss
//   for (dataset::DataRow* r : rows) ...;
//   rows.RemoveIf([](const dataset::DataRow& r) { return r.IsNull("age"); });   // not Remove inside the loop
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <vector>

#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/named_collection.h>
#include <quillomar/framework_contract/values/object.h>

namespace dataset {
namespace internal {
class DataTableInternal;
}

class DataTable;
class DataRowCollection;

// The enumerator of a row collection: MoveNext, then get_Current. Throws InvalidOperationException
// when the collection changed since the enumerator was made (or since Reset).
class DataRowEnumerator {
 public:
  bool MoveNext();
  // The row at the enumerator's position; InvalidOperationException before the first MoveNext or
  // after the end.
  Ref<DataRow> get_Current() const;
  void Reset();

 private:
  friend class DataRowCollection;
  explicit DataRowEnumerator(const DataRowCollection* rows);
  const DataRowCollection* rows_;
  uint64_t version_;
  int64_t pos_ = -1;
};

class DataRowCollection : public ReferenceObject, public internal::NamedCollection<DataRow> {
 public:
  // Range-for over the rows as DataRow pointers, in order. The collection must not change while it
  // is iterated: each step checks that it has not, and once a row was added or removed (by the loop's
  // body or by an event handler) the next step of every iterator made before throws
  // InvalidOperationException instead of going on. A row taken out while iterators are alive stays
  // alive until the last of them is gone, so the pointer the loop was given stays readable (the row
  // is then Detached). To remove the rows that match a test, use RemoveIf.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = DataRow*;
    using difference_type = std::ptrdiff_t;
    using pointer = DataRow**;
    using reference = DataRow*;
    iterator() = default;
    iterator(const iterator& o) noexcept : rows_(o.rows_), pos_(o.pos_), version_(o.version_) { Enter(); }
    iterator& operator=(const iterator& o) noexcept {
      if (this != &o) {
        Leave();
        rows_ = o.rows_;
        pos_ = o.pos_;
        version_ = o.version_;
        Enter();
      }
      return *this;
    }
    ~iterator() { Leave(); }
    // The row at this position; InvalidOperationException when the collection changed, or at the end.
    DataRow* operator*() const {
      Check();
      if (pos_ >= rows_->items_.size()) ThrowAtEnd();
      return rows_->items_[pos_].get();
    }
    // InvalidOperationException when the collection changed since this iterator was made.
    iterator& operator++() {
      Check();
      ++pos_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const iterator& o) const noexcept { return pos_ == o.pos_ && rows_ == o.rows_; }

   private:
    friend class DataRowCollection;
    iterator(const DataRowCollection* rows, size_t pos) noexcept : rows_(rows), pos_(pos), version_(rows->version_) {
      Enter();
    }
    void Enter() const noexcept {
      if (rows_) rows_->live_iterators_.fetch_add(1, std::memory_order_relaxed);
    }
    void Leave() const noexcept {
      if (rows_ && rows_->live_iterators_.fetch_sub(1, std::memory_order_acq_rel) == 1) rows_->ReleaseKept();
    }
    void Check() const {
      if (!rows_ || rows_->version_ != version_) ThrowChanged();
    }
    [[noreturn]] void ThrowChanged() const;
    [[noreturn]] static void ThrowAtEnd();
    const DataRowCollection* rows_ = nullptr;
    size_t pos_ = 0;
    uint64_t version_ = 0;
  };
  iterator begin() const noexcept { return iterator(this, 0); }
  iterator end() const noexcept { return iterator(this, items_.size()); }

  // Adds a detached row made by this table: raises RowChanging(Add), checks the null rule and
  // unique and foreign keys (while enforced), joins the row as Added, raises RowChanged(Add).
  // ArgumentNullException for null; ArgumentException for a row of another table or one already
  // in the table; NoNullAllowedException / ConstraintException for a broken rule. A refused add
  // changes nothing. Invalidates iterators.
  void Add(const Ref<DataRow>& row);
  // Makes a row from values (as set_ItemArray) and adds it; returns it.
  Ref<DataRow> Add(const std::vector<Object>& values);
  // Takes row out of the table for good (its changes are lost): raises RowDeleting(Delete) and
  // RowDeleted(Delete). ArgumentException for a row of another table; RowNotInTableException for a
  // row of this table that is not in it (never added, or removed); ConstraintException when a
  // foreign key forbids it. The row stays readable, Detached.
  // Invalidates iterators.
  void Remove(DataRow* row);
  void Remove(const Ref<DataRow>& row) { Remove(row.get()); }
  void RemoveAt(int32_t index);
  // Removes every row, as DataTable::Clear.
  void Clear();
  // Takes out of the table, for good, every row for which match returns true, as one operation.
  // match sees each row once, in order (deleted rows too), before anything changes; it must not
  // change the table. Then RowDeleting(Delete) is raised for each matching row in order, and only when
  // no handler refused (threw) and no foreign key forbids the removal (a child row that stays behind;
  // children removed in the same call do not count) are they all taken out together, with
  // RowDeleted(Delete) for each in order. Anything that refuses leaves every row in the table; its
  // error reaches the caller unchanged. An error of match, or of a RowDeleting handler that changed
  // the rows, also removes nothing (the latter raises InvalidOperationException). When a RowDeleted
  // handler throws, the rows stay removed, the remaining RowDeleted events are still raised, and then
  // the first such error is rethrown. Returns the number of rows removed; ArgumentNullException for
  // an empty match. Removed rows stay readable (Detached) while held. Invalidates iterators.
  int32_t RemoveIf(const std::function<bool(const DataRow&)>& match);

  // The row at index; IndexOutOfRangeException outside the rows.
  Ref<DataRow> get_Item(int32_t index) const { return At(index, "row"); }
  DataRow* operator[](int32_t index) const { return At(index, "row").get(); }

  // The row whose primary key equals key, or null when none does: a hash lookup. One value per
  // key column; a one-column key takes a one-element array. Throws InvalidOperationException when the table has no primary key and
  // ArgumentException when key has the wrong length or a value a key column cannot hold.
  Ref<DataRow> Find(const std::vector<Object>& key) const { return Find(std::span<const Object>(key)); }
  Ref<DataRow> Find(const Object& key) const { return Find(std::span<const Object>(&key, 1)); }
  Ref<DataRow> Find(std::span<const Object> key) const;
  // Membership by primary key.
  bool Contains(const Object& key) const { return Find(key) != nullptr; }
  bool Contains(const std::vector<Object>& key) const { return Find(key) != nullptr; }
  using internal::NamedCollection<DataRow>::Contains;

  DataRowEnumerator GetEnumerator() const { return DataRowEnumerator(this); }
  uint64_t VersionForEnumerators() const noexcept { return version_; }

 private:
  friend class DataTable;
  friend class DataRowEnumerator;
  friend class internal::DataTableInternal;
  explicit DataRowCollection(DataTable* table) : table_(table) {}
  // Called with a row the collection is about to drop: while iterators are alive, the row is kept
  // alive until the last of them is gone, so that none of the pointers they handed out dangles.
  void KeepWhileIterated(const Ref<DataRow>& row) {
    if (live_iterators_.load(std::memory_order_acquire) > 0) kept_.push_back(row);
  }
  void ReleaseKept() const noexcept;
  DataTable* table_;
  uint64_t version_ = 0;
  // Iterators alive now; atomic because several threads may read one unchanging table at once.
  mutable std::atomic<uint32_t> live_iterators_{0};
  // Rows taken out while iterators were alive.
  mutable std::vector<Ref<DataRow>> kept_;
};

}  // namespace dataset
