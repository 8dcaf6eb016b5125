// libFuzzer target: any bytes read with DataSet::ReadXml into a data set with a small schema (and
// a few rows) either load or raise a framework error (dataset::Exception); nothing else may escape
// and nothing may crash. Two properties are checked beyond that, and a breach aborts:
//   - all or nothing: after an error the data set is exactly as it was (schema, rows, states);
//   - what was read can be written and read back: the changes document of the result reads into a
//     copy of its schema and writes the same document again (while constraints are enforced; without
//     them rows that repeat a key merge into one on reading, as a merge does).
//
//   ./xml_data_fuzz corpus/
//
// The first byte chooses the read mode (Auto, ReadSchema, IgnoreSchema, InferSchema, DiffGram);
// the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace {

using dataset::DataSet;
using dataset::MappingType;
using dataset::Object;
using dataset::String;
using dataset::Type;

// "s" in urn:s: item(id String key, name String required, qty Int32, when DateTime, ok Boolean,
// price Double, code String attribute, secret String hidden), line(item String, n Int64) with a
// relation item.id -> line.item, and note(text String simple content, lang String attribute).
std::unique_ptr<DataSet> MakeSet() {
  auto set = std::make_unique<DataSet>(String("s"));
  set->set_Namespace(String("urn:s"));
  auto item = set->get_Tables().Add(String("item"));
  auto id = item->get_Columns().Add(String("id"), Type::String());
  item->get_Columns().Add(String("name"), Type::String())->set_AllowDBNull(false);
  item->get_Columns().Add(String("qty"), Type::Int32());
  item->get_Columns().Add(String("when"), Type::DateTime());
  item->get_Columns().Add(String("ok"), Type::Boolean());
  item->get_Columns().Add(String("price"), Type::Double());
  item->get_Columns().Add(String("code"), Type::String())->set_ColumnMapping(MappingType::Attribute);
  item->get_Columns().Add(String("secret"), Type::String())->set_ColumnMapping(MappingType::Hidden);
  item->get_Constraints().Add(dataset::MakeRef<dataset::UniqueConstraint>(String("pk"), id.get(), true));
  auto line = set->get_Tables().Add(String("line"));
  auto ref = line->get_Columns().Add(String("item"), Type::String());
  line->get_Columns().Add(String("n"), Type::Int64());
  set->get_Relations().Add(String("item_line"), id.get(), ref.get());
  auto note = set->get_Tables().Add(String("note"));
  note->get_Columns().Add(String("text"), Type::String())->set_ColumnMapping(MappingType::SimpleContent);
  note->get_Columns().Add(String("lang"), Type::String())->set_ColumnMapping(MappingType::Attribute);
  item->get_Rows().Add({Object("A"), Object("first"), Object(1)});
  line->get_Rows().Add({Object("A"), Object(int64_t{7})});
  set->AcceptChanges();
  item->get_Rows().Add({Object("B"), Object("second")});
  return set;
}

std::string Changes(const DataSet& set) {
  std::string out;
  dataset::XmlTextWriter w(out);
  set.WriteXml(w, dataset::XmlWriteMode::DiffGram);
  return out;
}

// The settings, the schema and the rows of set as text.
std::string Describe(const DataSet& set) {
  std::string out = set.get_DataSetName().str() + "|" + set.get_Namespace().str() + "|" +
                    (set.get_EnforceConstraints() ? "1" : "0") + "\n";
  for (const dataset::DataTable* t : set.get_Tables()) {
    out += t->get_TableName().str() + "{" + t->get_Namespace().str() + "}";
    for (const dataset::DataColumn* c : t->get_Columns())
      out += " " + c->get_ColumnName().str() + ":" + c->get_DataType().Name();
    out += " constraints " + std::to_string(t->get_Constraints().get_Count()) + "\n";
  }
  out += "relations " + std::to_string(set.get_Relations().get_Count()) + "\n";
  return out + Changes(set);
}

[[noreturn]] void Breach(const char* what) {
  std::fprintf(stderr, "xml_data_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const dataset::XmlReadMode kModes[] = {dataset::XmlReadMode::Auto, dataset::XmlReadMode::ReadSchema,
                                                dataset::XmlReadMode::IgnoreSchema, dataset::XmlReadMode::InferSchema,
                                                dataset::XmlReadMode::DiffGram};
  const dataset::XmlReadMode mode = kModes[data[0] % 5];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A first byte with bit 3 set starts from an empty data set (inference, taking on a schema).
  std::unique_ptr<DataSet> set = (data[0] & 8) ? std::make_unique<DataSet>() : MakeSet();
  const std::string before = Describe(*set);
  try {
    dataset::MemoryStream input(bytes);
    dataset::XmlReaderSettings settings;
    settings.MaxDepth = 64;
    dataset::XmlTextReader reader(input, settings);
    set->ReadXml(reader, mode);
  } catch (const dataset::Exception&) {
    if (Describe(*set) != before) Breach("a refused document changed the data set");
    return 0;
  }
  if (!set->get_EnforceConstraints()) return 0;
  std::string written;
  try {
    written = Changes(*set);
  } catch (const dataset::Exception&) {
    Breach("what was read cannot be written");
  }
  std::unique_ptr<DataSet> copy = set->Clone();
  try {
    dataset::StringReader text(written);
    dataset::XmlTextReader reader(text);
    copy->ReadXml(reader, dataset::XmlReadMode::DiffGram);
  } catch (const dataset::Exception&) {
    Breach("what was written cannot be read back");
  }
  if (Changes(*copy) != written) Breach("what was read back differs");
  return 0;
}
