// libFuzzer target: any bytes read as an XML Schema, by XmlSchema::Read (with and without a
// validation callback) and by DataSet::ReadXmlSchema, either read or raise a framework error
// (dataset::Exception); nothing else may escape and nothing may crash. Beyond that, and a breach
// aborts:
//   - all or nothing: when ReadXmlSchema refuses, the data set is exactly as it was;
//   - what was read can be written and read back: the schema of the result, written and read into
//     a fresh data set, writes the same schema text again.
//
//   ./xml_schema_fuzz corpus/
//
// The first byte chooses the data set the schema is read into: bit 0 clear, an empty one; set, one
// that has a table with a key and a row already (so that the merge of the new schema is exercised).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/fuzz_support.h"
#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace {

using dataset::DataSet;
using dataset::String;

std::unique_ptr<DataSet> MakeSet(bool withTable) {
  auto set = std::make_unique<DataSet>(String("s"));
  if (!withTable) return set;
  set->set_Namespace(String("urn:s"));
  auto item = set->get_Tables().Add(String("item"));
  auto id = item->get_Columns().Add(String("id"), dataset::Type::String());
  item->get_Columns().Add(String("qty"), dataset::Type::Int32());
  item->get_Constraints().Add(dataset::MakeRef<dataset::UniqueConstraint>(String("pk"), id.get(), true));
  item->get_Rows().Add({dataset::Object("A"), dataset::Object(1)});
  return set;
}

struct Collect {
  int problems = 0;
  void On(dataset::ReferenceObject*, const dataset::ValidationEventArgs&) { ++problems; }
};

[[noreturn]] void Breach(const char* what) {
  std::fprintf(stderr, "xml_schema_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  dataset::XmlReaderSettings settings;
  settings.MaxDepth = 64;

  // The object model, throwing at the first problem, then collecting problems.
  try {
    dataset::MemoryStream input(bytes);
    dataset::XmlTextReader reader(input, settings);
    std::unique_ptr<dataset::XmlSchema> schema = dataset::XmlSchema::Read(reader, nullptr);
    if (schema) {
      std::string out;
      dataset::XmlTextWriter writer(out);
      schema->Write(writer);
    }
  } catch (const dataset::Exception&) {
  }
  try {
    Collect collect;
    dataset::ValidationEventHandler handler(&collect, &Collect::On);
    dataset::MemoryStream input(bytes);
    dataset::XmlTextReader reader(input, settings);
    std::unique_ptr<dataset::XmlSchema> schema = dataset::XmlSchema::Read(reader, &handler);
  } catch (const dataset::Exception&) {
  }

  // A data set, all or nothing.
  std::unique_ptr<DataSet> set = MakeSet(data[0] & 1);
  const std::string before = fuzz::Describe(*set);
  try {
    dataset::MemoryStream input(bytes);
    dataset::XmlTextReader reader(input, settings);
    set->ReadXmlSchema(reader);
  } catch (const dataset::Exception&) {
    if (fuzz::Describe(*set) != before) Breach("a refused schema changed the data set");
    return 0;
  }
  std::string written;
  try {
    written = set->GetXmlSchema();
  } catch (const dataset::Exception&) {
    // A name that XML cannot carry can come from a schema (a decoded _xHHHH_ escape); writing it is
    // refused rather than producing a document that cannot be read back.
    return 0;
  }
  DataSet copy;
  try {
    dataset::StringReader text(written);
    dataset::XmlTextReader reader(text);
    copy.ReadXmlSchema(reader);
  } catch (const dataset::Exception&) {
    Breach("a written schema cannot be read back");
  }
  if (copy.GetXmlSchema() != written) Breach("a schema read back writes differently");
  return 0;
}
