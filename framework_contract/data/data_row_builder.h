// DataRowBuilder: what a table hands to its row factory (NewRowFromBuilder) to make a row.
// Only the framework makes builders; a row class passes the builder on to the DataRow constructor.
#pragma once

#include <cstdint>

namespace dataset {

class DataTable;
class DataRow;
namespace internal {
class DataTableInternal;
}

class DataRowBuilder {
 public:
  DataRowBuilder(const DataRowBuilder&) = delete;
  DataRowBuilder& operator=(const DataRowBuilder&) = delete;
  DataTable* get_Table() const noexcept { return table_; }

 private:
  friend class DataRow;
  friend class internal::DataTableInternal;
  DataRowBuilder(DataTable* table, int32_t record) noexcept : table_(table), record_(record) {}
  DataTable* table_;
  int32_t record_;
};

}  // namespace dataset
