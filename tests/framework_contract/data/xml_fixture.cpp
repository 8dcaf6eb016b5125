/*
 * Builds a small data set in memory and turns data sets into text, so that tests can compare whole
 * states as strings. The constructor sets up columns, key and optional relation, and Add then
 * fills a row by position, so its value list has to follow the order in which the constructor adds
 * the columns. Snapshot reads state through getters, while the two XML helpers go through
 * in-memory buffers.
 */
#include "xml_fixture.h"

#include "data_fixture.h"
#include <quillomar/framework_contract/data/constraint.h>
#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace dataset::testing {

// Without children, lines is never assigned, so only callers that pass true may use it.
Store::Store(bool children) : set(std::make_unique<DataSet>(String("store"))) {
  set->set_Namespace(String(kStoreNs));
  items = set->get_Tables().Add(String("item"));
  auto& c = items->get_Columns();
  auto id = c.Add(String("id"), Type::String());
  c.Add(String("name"), Type::String())->set_AllowDBNull(false);
  c.Add(String("qty"), Type::Int32());
  c.Add(String("big"), Type::Int64());
  c.Add(String("ok"), Type::Boolean());
  c.Add(String("price"), Type::Double());
  c.Add(String("when"), Type::DateTime());
  c.Add(String("code"), Type::String())->set_ColumnMapping(MappingType::Attribute);
  // The final true makes this unique constraint the primary key.
  items->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk"), id.get(), true));
  if (children) {
    lines = set->get_Tables().Add(String("line"));
    auto item = lines->get_Columns().Add(String("item"), Type::String());
    lines->get_Columns().Add(String("n"), Type::Int32());
    // The parent column comes first, then the child; both must already be in their tables.
    set->get_Relations().Add(String("item_line"), id.get(), item.get());
  }
}

Ref<DataRow> Store::Add(const char* id, const char* name, int32_t qty) {
  // 1 << 40 is 1,099,511,627,776, too big for 32 bits, so narrowing big would change its value;
  // the shift needs the int64_t operand for the same reason.
  return items->get_Rows().Add({Object(id), Object(name), Object(qty), Object(int64_t{1} << 40), Object(true),
                                Object(1.5), Object(DateTime(2020, 1, 2, 3, 4, 5, 0, DateTimeKind::Utc)), Object("K")});
}

std::string Snapshot(const DataSet& set) {
  std::string out = set.get_DataSetName().str() + "|" + set.get_Prefix().str() + "|" + set.get_Namespace().str() + "|" +
                    set.get_Locale().Name() + "|" + (set.get_CaseSensitive() ? "cs" : "ci") + "|" +
                    (set.get_EnforceConstraints() ? "enforced" : "free") + "\n";
  for (const DataTable* t : set.get_Tables()) {
    out += "table " + t->get_TableName().str() + " {" + t->get_Namespace().str() + "}\n";
    for (const DataColumn* c : t->get_Columns())
      out += "  " + c->get_ColumnName().str() + ":" + c->get_DataType().Name() + ":" +
             std::to_string(static_cast<int>(c->get_ColumnMapping())) + (c->get_AllowDBNull() ? "" : ":required") +
             "\n";
    // Tables, columns, constraints and relations appear in collection order, so the same members
    // in another order give a different text.
    for (const Constraint* k : t->get_Constraints()) out += "  constraint " + k->get_ConstraintName().str() + "\n";
    out += Dump(*t);
  }
  for (const DataRelation* r : set.get_Relations()) out += "relation " + r->get_RelationName().str() + "\n";
  return out;
}

std::string WriteString(const DataSet& set, XmlWriteMode mode) {
  std::string out;
  XmlTextWriter w(out);
  set.WriteXml(w, mode);
  return out;
}

// Returns the mode that ReadXml reports; its exceptions reach the caller.
XmlReadMode ReadBytes(DataSet& set, std::string_view bytes, XmlReadMode mode) {
  MemoryStream in(bytes);
  XmlTextReader r(in);
  return set.ReadXml(r, mode);
}

}  // namespace dataset::testing
