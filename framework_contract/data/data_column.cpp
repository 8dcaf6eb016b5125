// DataColumn: settings, value conversion, and the rules that involve the column's table.
#include <quillomar/framework_contract/data/data_column.h>

#include <cmath>
#include <limits>

#include <quillomar/framework_contract/data/internal.h>

namespace dataset {

namespace {
std::string Quote(const String& s) { return "'" + s.str() + "'"; }
}  // namespace

DataColumn::DataColumn() : DataColumn(String(""), Type::String()) {}
DataColumn::DataColumn(String columnName) : DataColumn(std::move(columnName), Type::String()) {}
DataColumn::DataColumn(String columnName, Type dataType)
    : DataColumn(std::move(columnName), dataType, String(), MappingType::Element) {}

DataColumn::DataColumn(String columnName, Type dataType, String expression, MappingType type)
    : name_(columnName.IsNull() ? String("") : std::move(columnName)), type_(dataType), mapping_(type) {
  // These checks run in the body because their messages quote name_, which must already be
  // initialised. Both may throw, and storage_ is made only after they pass.
  CheckType(dataType);
  set_Expression(std::move(expression));
  storage_ = internal::ColumnStorage::Make(type_.Code());
}

DataColumn::~DataColumn() = default;

void DataColumn::CheckType(Type t) const {
  if (!t.IsValueType())
    throw ArgumentException("column " + Quote(name_) + " cannot hold values of type " + t.Name() +
                            "; a column holds String, Int32, Int64, Boolean, Double or DateTime");
}

void DataColumn::set_ColumnName(String name) {
  if (name.IsNull()) name = String("");
  // A column in no table may take any name, the empty one included. Within a table, setting the
  // present name again skips the checks.
  if (table_ && name.view() != name_.view()) {
    if (name.empty()) throw ArgumentException("a column of a table needs a name");
    DataColumn* other = table_->get_Columns().Find(name.view());
    if (other && other != this)
      throw DuplicateNameException("a column named " + Quote(name) + " already belongs to table " +
                                   Quote(table_->get_TableName()));
  }
  // The name is assigned only after every check, so a refused rename leaves the old one in place.
  name_ = std::move(name);
}

void DataColumn::set_DataType(Type type) {
  if (type == type_) return;
  CheckType(type);
  if (table_ && table_->get_Rows().get_Count() > 0)
    throw ArgumentException("cannot change the type of column " + Quote(name_) + " once its table holds rows");
  // An empty table is not enough: any unique constraint that includes this column blocks the
  // change. Unlike get_Unique, this looks at each column of the constraint, so a key over several
  // columns counts too.
  if (table_)
    for (Constraint* c : table_->get_Constraints())
      if (auto* u = dynamic_cast<UniqueConstraint*>(c))
        for (const auto& col : u->get_Columns())
          if (col.get() == this)
            throw ArgumentException("cannot change the type of column " + Quote(name_) + ": constraint " +
                                    Quote(c->get_ConstraintName()) + " uses it");
  // The new storage is built and sized before any member changes, so an exception here leaves the
  // column as it was. The table can have record capacity without rows, and the storage must cover
  // those record numbers.
  auto storage = internal::ColumnStorage::Make(type.Code());
  if (table_) storage->Resize(internal::DataTableInternal::Store(*table_).capacity);
  type_ = type;
  storage_ = std::move(storage);
  default_ = DBNull;  // a default of the old type cannot stay
}

void DataColumn::set_Expression(String expression) {
  if (!expression.IsNull() && !expression.empty())
    throw ArgumentException("column " + Quote(name_) + ": computed columns are not supported (expression " +
                            Quote(expression) + ")");
  expression_ = String("");
}

void DataColumn::set_ColumnMapping(MappingType mapping) {
  // An enum variable can hold a number with no enumerator, so the range is checked on the integer:
  // 1 to 4 pass, 0 and 5 throw.
  int m = static_cast<int>(mapping);
  if (m < 1 || m > 4) throw ArgumentOutOfRangeException("mapping type " + std::to_string(m) + " is not defined");
  mapping_ = mapping;
}

void DataColumn::set_AllowDBNull(bool allow) {
  if (allow == allow_null_) return;
  // Only turning nulls off needs a scan, and only while the table enforces constraints. Otherwise
  // the flag changes even if nulls are present.
  if (!allow && table_ && table_->EnforcesConstraints()) {
    for (DataRow* r : table_->get_Rows()) {
      // A negative record number means the row has no current values, so it is passed over.
      int32_t rec = internal::DataRowInternal::Current(*r);
      if (rec >= 0 && storage_->IsNull(rec))
        throw DataException("column " + Quote(name_) + " of table " + Quote(table_->get_TableName()) +
                            " holds null values, so it cannot refuse them");
    }
  }
  allow_null_ = allow;
}

// Within a table the answer is derived from the constraints and not stored, so adding or removing
// a constraint directly on the table changes it too. A key over columns (a, b) makes neither a nor
// b unique by itself.
bool DataColumn::get_Unique() const noexcept {
  if (!table_) return unique_pending_;
  for (Constraint* c : table_->get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c))
      if (u->get_Columns().size() == 1 && u->get_Columns()[0].get() == this) return true;
  return false;
}

void DataColumn::set_Unique(bool unique) {
  if (!table_) {
    unique_pending_ = unique;
    return;
  }
  // Returning here keeps a second single-column constraint from being added when one already
  // exists.
  if (unique == get_Unique()) return;
  if (unique) {
    table_->get_Constraints().Add(MakeRef<UniqueConstraint>(String(""), this, false));
    return;
  }
  for (Constraint* c : table_->get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c))
      if (u->get_Columns().size() == 1 && u->get_Columns()[0].get() == this) {
        if (u->get_IsPrimaryKey())
          throw ArgumentException("column " + Quote(name_) + " is the primary key; remove the key first");
        // Removal changes the collection this loop is walking, so the method returns at once and
        // does not advance the iterator.
        table_->get_Constraints().Remove(u);
        return;
      }
}

// Conversion comes before the assignment, so a value that is refused leaves the previous default
// untouched.
void DataColumn::set_DefaultValue(Object value) { default_ = ConvertValue(value); }

Object DataColumn::ConvertValue(const Object& value) const {
  // Both kinds of null become DBNull for every column type. AllowDBNull is not consulted here.
  if (value.IsNullReference() || value.IsDBNull()) return DBNull;
  const TypeCode want = type_.Code();
  if (value.Code() == want) return value;
  // Always throws; the Object return type only lets each branch write "return refuse()".
  auto refuse = [&]() -> Object {
    throw ArgumentException("cannot store " + value.ToString() + " (" + value.GetType().Name() + ") in column " +
                            Quote(name_) + (table_ ? " of table " + Quote(table_->get_TableName()) : std::string()) +
                            ", which holds " + type_.Name());
  };
  auto from_integer = [&](int64_t v) -> Object {
    switch (want) {
      case TypeCode::Int32:
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return refuse();
        return static_cast<int32_t>(v);
      case TypeCode::Int64: return v;
      case TypeCode::Double: {
        // Large integers may round when made a double, so the value is cast back and compared:
        // 9007199254740993 becomes 9007199254740992 and is refused. The largest int64_t rounds up
        // to 2^63, which cannot be cast back, so the bound is tested first.
        double d = static_cast<double>(v);
        if (d >= 9223372036854775808.0 || static_cast<int64_t>(d) != v) return refuse();
        return d;
      }
      default: return refuse();
    }
  };
  switch (value.Code()) {
    case TypeCode::Int32: return from_integer(*value.TryGet<int32_t>());
    case TypeCode::Int64: return from_integer(*value.TryGet<int64_t>());
    case TypeCode::Double: {
      double d = *value.TryGet<double>();
      if (want != TypeCode::Int32 && want != TypeCode::Int64) return refuse();
      // These tests must precede the cast, which is undefined for NaN, infinities and values out
      // of range. 2.5 fails the trunc test; -2^63 is accepted because it is exactly the smallest
      // int64_t. 3000000000.0 passes here, but from_integer then refuses it for an Int32 column.
      if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return refuse();
      return from_integer(static_cast<int64_t>(d));
    }
    default: return refuse();
  }
}

namespace internal {

void DataColumnInternal::Attach(DataColumn& c, DataTable* table, int32_t ordinal, int32_t records) {
  c.table_ = table;
  c.ordinal_ = ordinal;
  c.storage_->Resize(records);
  // Every record gets the default, so rows already in the table read it in the new column.
  for (int32_t r = 0; r < records; ++r) c.storage_->Set(r, c.default_);
}

void DataColumnInternal::Detach(DataColumn& c) {
  c.table_ = nullptr;
  c.ordinal_ = -1;
  // Fresh storage drops the old values while keeping storage_ non-null, so the column can later be
  // attached again.
  c.storage_ = ColumnStorage::Make(c.type_.Code());
}

}  // namespace internal
}  // namespace dataset
