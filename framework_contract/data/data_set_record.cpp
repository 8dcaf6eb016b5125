// The data set's side of serialization records: GetObjectData writes the schema text and the rows,
// GetSerializationData loads the rows into the tables in place (each table's rows into the table of
// the same name and namespace), and the serialization constructor does both for a plain data set.
//
// Entries (besides "XmlSchema", the schema as text):
//   "Data.Tables"             Int32: the number of tables whose rows follow
//   "Data.Table.<i>.Name"     String; "Data.Table.<i>.Namespace" String
//   "Data.Table.<i>.Columns"  bytes: u32 count, then per column u32 length + UTF-8 name
//   "Data.Table.<i>.Rows"     bytes: u32 count, then per row u8 state (2 Unchanged, 4 Added,
//                             8 Deleted, 16 Modified), the current values (not for Deleted), and the
//                             original values (Modified, Deleted); each value u8 TypeCode and payload:
//                             DBNull none, String u32 length + bytes, Int32 4, Int64 8, Boolean 1,
//                             Double 8 (IEEE bits), DateTime 8 ticks + 1 kind. Little-endian.
#include <bit>
#include <cstring>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/serialization/streaming_context.h>
#include <quillomar/framework_contract/serialization/utf8_check.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>

namespace dataset {

namespace {

using internal::DataColumnInternal;
using internal::DataRowInternal;

// Builds one bytes entry by appending to a buffer. Reader must take the same items in the same
// order, since nothing but the value tags describes the layout.
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void U32(uint32_t v) { Fixed(v); }
  // Writes the length, then the raw bytes without a terminator: "id" becomes 2, 0, 0, 0, 'i', 'd'.
  void Bytes(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  template <class T>
  void Fixed(T v) {
    // The platforms we build for are little-endian.
    const size_t at = out_.size();
    // The position is kept as an offset because resize may move the buffer. memcpy is needed
    // because the target may be unaligned for T.
    out_.resize(at + sizeof(T));
    std::memcpy(out_.data() + at, &v, sizeof(T));
  }
  void Value(const Object& v) {
    // A null reference gets the DBNull tag, so it comes back as DBNull and the difference between
    // the two is lost.
    U8(static_cast<uint8_t>(v.IsNullReference() ? TypeCode::DBNull : v.Code()));
    switch (v.Code()) {
      case TypeCode::String: Bytes(v.TryGet<String>()->view()); break;
      case TypeCode::Int32: Fixed(*v.TryGet<int32_t>()); break;
      case TypeCode::Int64: Fixed(*v.TryGet<int64_t>()); break;
      case TypeCode::Boolean: U8(*v.TryGet<bool>() ? 1 : 0); break;
      // Copying the bits keeps every double exact, including NaN and negative zero.
      case TypeCode::Double: Fixed(std::bit_cast<uint64_t>(*v.TryGet<double>())); break;
      case TypeCode::DateTime:
        Fixed(v.TryGet<DateTime>()->Ticks());
        U8(static_cast<uint8_t>(v.TryGet<DateTime>()->Kind()));
        break;
      default: break;
    }
  }
  std::vector<uint8_t>& out() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

class Reader {
 public:
  Reader(const std::vector<uint8_t>& in, std::string what) : in_(in), what_(std::move(what)) {}
  [[noreturn]] void Fail(const std::string& why) const {
    throw SerializationException("entry " + what_ + ": " + why + " at byte " + std::to_string(pos_));
  }
  void Need(size_t n) const {
    if (in_.size() - pos_ < n) Fail("truncated");
  }
  uint8_t U8() {
    Need(1);
    return in_[pos_++];
  }
  template <class T>
  T Fixed() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, in_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  uint32_t U32() { return Fixed<uint32_t>(); }
  // A count of items of at least min_size bytes each, checked against what remains.
  uint32_t Count(size_t min_size) {
    uint32_t n = U32();
    if (min_size && n > (in_.size() - pos_) / min_size) Fail("count " + std::to_string(n) + " exceeds the data");
    return n;
  }
  std::string_view Bytes() {
    uint32_t n = U32();
    Need(n);
    std::string_view s(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  Object Value() {
    auto code = static_cast<TypeCode>(U8());
    switch (code) {
      case TypeCode::DBNull: return DBNull;
      case TypeCode::String: return String(Bytes());
      case TypeCode::Int32: return Fixed<int32_t>();
      case TypeCode::Int64: return Fixed<int64_t>();
      case TypeCode::Boolean: {
        uint8_t b = U8();
        if (b > 1) Fail("a boolean of value " + std::to_string(b));
        return b == 1;
      }
      case TypeCode::Double: return std::bit_cast<double>(Fixed<uint64_t>());
      case TypeCode::DateTime: {
        int64_t ticks = Fixed<int64_t>();
        uint8_t kind = U8();
        if (ticks < 0 || ticks > DateTime::kMaxTicks || kind > 2) Fail("a date-time out of range");
        return DateTime(ticks, static_cast<DateTimeKind>(kind));
      }
      default: Fail("unknown value tag " + std::to_string(static_cast<int>(code)));
    }
  }
  // As Value, but a text comes back as its bytes in text, the result then being a null reference,
  // so that a reader storing it need not make a String of it first.
  Object ValueOrText(std::string_view& text) {
    Need(1);
    if (static_cast<TypeCode>(in_[pos_]) != TypeCode::String) return Value();
    ++pos_;
    text = Bytes();
    return Object();
  }
  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  const std::vector<uint8_t>& in_;
  std::string what_;
  size_t pos_ = 0;
};

// Both directions build their entry names here, so they agree: Key(0, "Rows") is
// "Data.Table.0.Rows".
std::string Key(size_t i, const char* field) { return "Data.Table." + std::to_string(i) + "." + field; }

}  // namespace

void DataSet::GetObjectData(SerializationInfo& info, const StreamingContext&) const {
  info.AddValue(String("XmlSchema"), String(GetXmlSchema()));
  info.AddValue(String("Data.Tables"), static_cast<int32_t>(tables_.get_Count()));
  size_t i = 0;
  for (const DataTable* t : tables_) {
    info.AddValue(String(Key(i, "Name")), t->get_TableName());
    info.AddValue(String(Key(i, "Namespace")), t->get_Namespace());
    Writer cols;
    cols.U32(static_cast<uint32_t>(t->get_Columns().get_Count()));
    // This column order is also the order of the values in each row, which carry no names of their
    // own.
    for (const DataColumn* c : t->get_Columns()) cols.Bytes(c->get_ColumnName().view());
    info.AddValue(String(Key(i, "Columns")), std::move(cols.out()));
    Writer rows;
    rows.U32(static_cast<uint32_t>(t->get_Rows().get_Count()));
    for (const DataRow* r : t->get_Rows()) {
      DataRowState st = r->get_RowState();
      rows.U8(static_cast<uint8_t>(st));
      // Writes one stored version of the row, chosen by its record index in the column storages.
      // An Unchanged row holding Int32 7 and DBNull takes 7 bytes: 1 for the state, 1 + 4 for the
      // number and 1 for the null tag.
      auto values = [&](int32_t rec) {
        for (const DataColumn* c : t->get_Columns()) rows.Value(DataColumnInternal::Storage(*c).Get(rec));
      };
      if (st != DataRowState::Deleted) values(DataRowInternal::Current(*r));
      if (st == DataRowState::Modified || st == DataRowState::Deleted) values(DataRowInternal::Original(*r));
    }
    info.AddValue(String(Key(i, "Rows")), std::move(rows.out()));
    ++i;
  }
}

void DataSet::GetSerializationData(const SerializationInfo& info, const StreamingContext&) {
  if (!info.Contains(String("Data.Tables"))) return;
  const int32_t count = info.GetInt32(String("Data.Tables"));
  if (count < 0) throw SerializationException("entry Data.Tables: a negative table count");
  std::vector<Ref<DataRow>> loaded;
  const bool was = enforce_;
  enforce_ = false;
  try {
    for (int32_t i = 0; i < count; ++i) {
      const String name = info.GetString(String(Key(static_cast<size_t>(i), "Name")));
      const String ns = info.GetString(String(Key(static_cast<size_t>(i), "Namespace")));
      // Tables of one name in two namespaces are two tables: the record names both.
      DataTable* t = tables_.Find(name.view(), ns.view());
      if (!t)
        throw SerializationException("the record holds rows of table '" + name.str() + "' in namespace '" +
                                     ns.str() + "', which the data set does not have");
      Reader cols(info.GetBytes(String(Key(static_cast<size_t>(i), "Columns"))), Key(static_cast<size_t>(i), "Columns"));
      std::vector<DataColumn*> map;
      for (uint32_t n = cols.Count(4), c = 0; c < n; ++c) {
        std::string_view cname = cols.Bytes();
        DataColumn* col = t->get_Columns().Find(cname);
        if (!col)
          throw SerializationException("the record holds values of column '" + std::string(cname) + "' of table '" +
                                       name.str() + "', which the table does not have");
        map.push_back(col);
      }
      if (!cols.AtEnd()) cols.Fail("unused bytes");
      const std::string what = Key(static_cast<size_t>(i), "Rows");
      Reader rows(info.GetBytes(String(what)), what);
      const int32_t width = t->get_Columns().get_Count();
      // One buffer of values (and of texts, as their bytes in the record) for the rows of the
      // table; an added or unchanged row's values move from it into the table's storage.
      std::vector<Object> cur, orig;
      std::vector<std::string_view> texts;
      const uint32_t n = rows.Count(1 + map.size());
      loaded.reserve(loaded.size() + n);
      internal::DataTableInternal::ReserveRows(*t, n);
      // With nobody to look rows up while they load, the keys go into the indexes all at once at
      // the end of the table, which overlaps the cache misses of their slots.
      const bool index_now = internal::DataTableInternal::RowsObserved(*t);
      const size_t first_loaded = loaded.size();
      for (uint32_t r = 0; r < n; ++r) {
        auto st = static_cast<DataRowState>(rows.U8());
        if (st != DataRowState::Unchanged && st != DataRowState::Added && st != DataRowState::Deleted &&
            st != DataRowState::Modified)
          rows.Fail("unknown row state " + std::to_string(static_cast<int>(st)));
        // Text is UTF-8 throughout the framework: a value that is not could be held but never
        // written as XML, so it is refused here, where the record can still be named.
        auto check_text = [&](const DataColumn* c, std::string_view text) {
          size_t bad = 0;
          if (!internal::IsWellFormedUtf8(text, &bad))
            throw SerializationException("entry " + what + ", row " + std::to_string(r) + ": the value of column '" +
                                         c->get_ColumnName().str() + "' of table '" + name.str() +
                                         "' is not valid UTF-8 (ill-formed sequence at byte " + std::to_string(bad) +
                                         " of the text)");
        };
        auto values = [&](std::vector<Object>& v) {
          v.assign(static_cast<size_t>(width), Object(DBNull));
          for (DataColumn* c : map) {
            Object value = rows.Value();
            if (const String* text = value.TryGet<String>()) check_text(c, text->view());
            v[static_cast<size_t>(c->get_Ordinal())] = std::move(value);
          }
        };
        const bool has_original = st == DataRowState::Modified || st == DataRowState::Deleted;
        if (!has_original) {
          // An added or unchanged row: every value is read and checked first (so that a broken
          // record is refused by the same error as when values are made), then each goes straight
          // into the new record, a text from its bytes in the record.
          cur.assign(map.size(), Object());
          texts.resize(map.size());
          for (size_t k = 0; k < map.size(); ++k) {
            cur[k] = rows.ValueOrText(texts[k]);
            if (cur[k].IsNullReference()) check_text(map[k], texts[k]);
          }
        } else {
          if (st != DataRowState::Deleted) values(cur);
          values(orig);
        }
        try {
          if (!has_original) {
            Ref<DataRow> row = internal::DataTableInternal::MakeRow(*t, false);  // its fields hold nulls
            const int32_t record = internal::DataRowInternal::Current(*row);
            for (size_t k = 0; k < map.size(); ++k) {
              if (cur[k].IsNullReference()) {
                if (map[k]->get_DataType().Code() == TypeCode::String) {
                  internal::DataColumnInternal::Storage(*map[k]).TakeText(record, texts[k]);
                  continue;
                }
                cur[k] = String(texts[k]);
              }
              internal::DataTableInternal::TakeValue(*map[k], record, cur[k]);
            }
            loaded.push_back(internal::DataTableInternal::JoinLoadedRow(*t, std::move(row), st, index_now));
          } else {
            loaded.push_back(internal::DataTableInternal::LoadRow(*t, st == DataRowState::Deleted ? nullptr : &cur,
                                                                  &orig, st, index_now));
          }
        } catch (const ArgumentException& e) {
          throw SerializationException("entry " + what + ", row " + std::to_string(r) + ": " + e.what());
        }
      }
      if (!rows.AtEnd()) rows.Fail("unused bytes");
      if (!index_now)
        internal::DataTableInternal::IndexLoadedRows(*t, loaded.data() + first_loaded, loaded.size() - first_loaded);
    }
    enforce_ = was;
    // The rules were not checked row by row while loading: check them once now.
    if (was)
      for (const DataTable* t : tables_) internal::DataTableInternal::CheckAll(*t);
  } catch (...) {
    enforce_ = false;
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
      if (DataTable* t = (*it)->get_Table(); t && (*it)->get_RowState() != DataRowState::Detached)
        internal::DataTableInternal::RemoveRow(*t, **it);
    enforce_ = was;
    throw;
  }
}

// Delegating to the default constructor completes the object first, so its destructor runs if
// loading throws below.
DataSet::DataSet(const SerializationInfo& info, const StreamingContext& context) : DataSet() {
  String schema = Cast<String>(info.GetValue(String("XmlSchema"), Type::String()));
  if (!schema.IsNull()) {
    StringReader text(schema.str());
    XmlTextReader reader(text);
    ReadXmlSchema(reader);
  }
  // The rows come after the schema because they need its tables and columns. Enforcement by then
  // is what the schema says, and that is the setting the row loading restores and checks by.
  GetSerializationData(info, context);
}

}  // namespace dataset
