// DataSet: an in-memory set of tables and the relations between them, with XML and record forms.
//
//   dataset::DataSet set("shop");
//   auto customers = set.get_Tables().Add("customer");
//   customers->get_Columns().Add("id", dataset::Type::String());
//   set.AcceptChanges();
//   std::unique_ptr<dataset::DataSet> copy = set.Copy();
//
// A data set is owned by its creator (a local variable, a member, a unique_ptr); Clone and Copy
// hand out new ones as unique_ptr. It owns its tables and relations through its collections.
// Destroying a data set leaves tables that are still held by a Ref valid, in no data set.
// Derived data sets override CreateInstance so that Clone makes an object of their class, and may
// override Reset, the ShouldSerialize... answers and the XML-serialization hooks. Not thread-safe.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <quillomar/framework_contract/data/data_relation_collection.h>
#include <quillomar/framework_contract/data/data_table_collection.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>

namespace dataset {

class XmlReader;
class XmlWriter;
class XmlSchema;
class SerializationInfo;
class StreamingContext;
class DataSetXmlSerializer;
class DataSetSerializer;
namespace internal {
class DataSetInternal;
}

class DataSet : public ReferenceObject {
 public:
  // Named "NewDataSet".
  DataSet();
  explicit DataSet(String dataSetName);
  ~DataSet() override;

  const String& get_DataSetName() const noexcept { return name_; }
  void set_DataSetName(String name);
  const String& get_Prefix() const noexcept { return prefix_; }
  void set_Prefix(String prefix);
  const String& get_Namespace() const noexcept { return ns_; }
  void set_Namespace(String ns);
  const CultureInfo& get_Locale() const noexcept { return locale_; }
  // Tables that follow the data set's culture are re-keyed; when two keys of one would collide
  // (while constraints are enforced) the change is refused with ConstraintException and every
  // setting stays as it was.
  void set_Locale(const CultureInfo& culture);
  bool get_CaseSensitive() const noexcept { return case_sensitive_; }
  // As set_Locale, for the case rule. False unless set.
  void set_CaseSensitive(bool caseSensitive);
  bool get_EnforceConstraints() const noexcept { return enforce_; }
  // Turning it on re-checks every row of every table; when a rule is broken it raises
  // ConstraintException and stays off. True unless set.
  void set_EnforceConstraints(bool enforce);

  DataTableCollection& get_Tables() noexcept { return tables_; }
  const DataTableCollection& get_Tables() const noexcept { return tables_; }
  DataRelationCollection& get_Relations() noexcept { return relations_; }
  const DataRelationCollection& get_Relations() const noexcept { return relations_; }

  // Removes every row of every table (child tables first).
  void Clear();
  // DataTable::AcceptChanges and RejectChanges over every table as one operation: all the tables'
  // rows change together or, when a handler or a rule refuses, none does.
  void AcceptChanges();
  void RejectChanges();
  bool HasChanges() const noexcept;
  // True when a row of any table has an error text.
  bool get_HasErrors() const noexcept;
  // Afterwards the data set holds no tables, relations or rows (relations leave first; each
  // departure raises its collection's CollectionChanged(Remove)). Settings stay.
  virtual void Reset();

  // An object of this data set's class (through CreateInstance) with the same settings, tables
  // (schema only: Clone of each table), relations and constraints; no rows.
  virtual std::unique_ptr<DataSet> Clone() const;
  // Clone, then every row with its state and original values.
  std::unique_ptr<DataSet> Copy() const;

  // Brings source's tables, columns, constraints, relations and rows in (see the user guide):
  // tables match by name and namespace, rows by primary key (appended where there is none).
  // Without preserveChanges the source's values and states overwrite the target's; with it the
  // target's current values stay and the source's become the original ones. What the target
  // lacks is added (Add, AddWithKey), ignored (Ignore) or refused (Error: MissingSchemaException).
  // Runs with constraints suspended and checks them at the end; on any failure the target is left
  // exactly as it was and the error propagates.
  void Merge(const DataSet& source, bool preserveChanges = false,
             MissingSchemaAction missingSchemaAction = MissingSchemaAction::Add);
  void Merge(const DataTable& table, bool preserveChanges = false,
             MissingSchemaAction missingSchemaAction = MissingSchemaAction::Add);
  void Merge(const std::vector<DataRow*>& rows, bool preserveChanges = false,
             MissingSchemaAction missingSchemaAction = MissingSchemaAction::Add);

  // XML Schema of the data set, written to writer; when it returns the whole schema stands in the
  // writer's target (nothing is left buffered).
  void WriteXmlSchema(XmlWriter& writer) const;
  void WriteXmlSchema(std::ostream& out) const;
  void WriteXmlSchemaToFile(const std::string& path) const;
  std::string GetXmlSchema() const;
  // Reads an XML Schema and adds the settings, tables, columns, constraints and relations it
  // describes. XmlSchemaException / XmlException when it cannot; then the data set is unchanged.
  void ReadXmlSchema(XmlReader& reader);
  void ReadXmlSchema(std::istream& in);
  void ReadXmlSchemaFromFile(const std::string& path);
  // The data as XML: data only (IgnoreSchema), with the schema inline (WriteSchema), or with
  // changes: row states and original values (DiffGram). XmlException names the row and column of
  // a text that XML cannot carry.
  void WriteXml(XmlWriter& writer, XmlWriteMode mode = XmlWriteMode::IgnoreSchema) const;
  void WriteXml(std::ostream& out, XmlWriteMode mode = XmlWriteMode::IgnoreSchema) const;
  void WriteXmlToFile(const std::string& path, XmlWriteMode mode = XmlWriteMode::IgnoreSchema) const;
  std::string GetXml() const;
  // Reads data (and a schema, as mode says) and returns the mode it used. All or nothing: on
  // failure the data set is as it was before the call.
  XmlReadMode ReadXml(XmlReader& reader, XmlReadMode mode = XmlReadMode::Auto);
  XmlReadMode ReadXml(std::istream& in, XmlReadMode mode = XmlReadMode::Auto);
  XmlReadMode ReadXmlFromFile(const std::string& path, XmlReadMode mode = XmlReadMode::Auto);

  // Writes the data set's record: "XmlSchema" holds the schema text, further entries the rows
  // with their states and original values.
  virtual void GetObjectData(SerializationInfo& info, const StreamingContext& context) const;

 protected:
  // Makes the record's data set: the schema from "XmlSchema", then the rows.
  DataSet(const SerializationInfo& info, const StreamingContext& context);

  // A new, empty object of this data set's class; Clone fills it. Derived data sets override it.
  virtual std::unique_ptr<DataSet> CreateInstance() const;
  // Whether design-time serializers persist Tables and Relations: true unless overridden.
  virtual bool ShouldSerializeTables() const;
  virtual bool ShouldSerializeRelations() const;
  // Reloads the data set from XML written by DataSetXmlSerializer::Write: the base version reads
  // with ReadXml (DiffGram aware).
  virtual void ReadXmlSerializable(XmlReader& reader);
  // The data set's schema as a new XmlSchema object owned by the caller.
  virtual std::unique_ptr<XmlSchema> GetSchemaSerializable();
  // Loads the rows of a record made by GetObjectData into the tables now in place.
  void GetSerializationData(const SerializationInfo& info, const StreamingContext& context);

 private:
  friend class internal::DataSetInternal;
  friend class DataSetXmlSerializer;
  friend class DataSetSerializer;
  friend class DataTable;
  friend class DataTableCollection;
  friend class DataRelationCollection;

  String name_;
  String prefix_{""};
  String ns_{""};
  CultureInfo locale_;
  bool case_sensitive_ = false;
  bool enforce_ = true;
  DataTableCollection tables_{this};
  DataRelationCollection relations_{this};
};

}  // namespace dataset
