// libFuzzer target: the ways of reading the rows of a data document agree. Any bytes are read
// with DataSet::ReadXml into data sets of the same schema and rows, once with the direct walk over
// the parse tree (the usual way) and once with the pull walk alone; both must end the same: the
// same data set (schema, rows, states, written as a changes document) and the same row events, or
// the same error (its kind and its message, which names the position). Without row-event handlers,
// the document is also read a slice of a few bytes at a time and whole, which must end the same
// (and with the reader at the same place). A difference aborts.
//
//   ./xml_direct_walk_fuzz corpus/
//
// The first byte chooses: bit 0 constraints off, bit 1 white space dropped by the reader
// (XmlReaderSettings::IgnoreWhitespace), bit 2 the data set starts without rows, bit 3 the mode
// Auto for the sliced and whole reads (else IgnoreSchema), bits 4 to 7 the size of the slices less
// one; the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/data/xml_data_reader.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace {

using dataset::DataSet;
using dataset::MappingType;
using dataset::Object;
using dataset::String;
using dataset::Type;

// "s" in urn:s: item(id String key, name String required, qty Int32, when DateTime, ok Boolean,
// price Double, code String attribute), line(item String, n Int64) with a relation item.id ->
// line.item, and note(text String simple content).
std::unique_ptr<DataSet> MakeSet(bool rows, bool enforce) {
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
  item->get_Constraints().Add(dataset::MakeRef<dataset::UniqueConstraint>(String("pk"), id.get(), true));
  auto line = set->get_Tables().Add(String("line"));
  auto ref = line->get_Columns().Add(String("item"), Type::String());
  line->get_Columns().Add(String("n"), Type::Int64());
  set->get_Relations().Add(String("item_line"), id.get(), ref.get());
  auto note = set->get_Tables().Add(String("note"));
  note->get_Columns().Add(String("text"), Type::String())->set_ColumnMapping(MappingType::SimpleContent);
  if (rows) {
    item->get_Rows().Add({Object("A"), Object("first"), Object(1)});
    line->get_Rows().Add({Object("A"), Object(int64_t{7})});
    set->AcceptChanges();
  }
  set->set_EnforceConstraints(enforce);
  return set;
}

// The row events of every table, as text.
struct Events {
  std::string log;
  void Note(const char* what, const dataset::DataRowChangeEventArgs& e) {
    log += what;
    log += e.get_Row()->get_Table() ? "" : "-";
    log += ' ';
  }
  void Changed(dataset::ReferenceObject*, const dataset::DataRowChangeEventArgs& e) { Note("C", e); }
  void Deleted(dataset::ReferenceObject*, const dataset::DataRowChangeEventArgs& e) { Note("D", e); }
  void Attach(DataSet& set) {
    for (dataset::DataTable* t : set.get_Tables()) {
      t->add_RowChanged(dataset::DataRowChangeEventHandler(this, &Events::Changed));
      t->add_RowDeleted(dataset::DataRowChangeEventHandler(this, &Events::Deleted));
    }
  }
};

// How a read ended: the error, or the data set it left; and the events it raised (with listen) or
// where the reader stood after it. slice is the size of the slices of a sliced read (0: none).
std::string Read(const std::string& bytes, uint8_t flags, bool direct, bool listen = true, size_t slice = 0) {
  std::unique_ptr<DataSet> set = MakeSet(!(flags & 4), !(flags & 1));
  Events events;
  if (listen) events.Attach(*set);
  std::string outcome;
  dataset::internal::XmlDataReader::UseDirectWalkForTesting(direct);
  dataset::internal::XmlDataReader::SetSlicingForTesting(slice == 0 ? SIZE_MAX : 0, slice);
  try {
    dataset::MemoryStream input(bytes);
    dataset::XmlReaderSettings settings;
    settings.MaxDepth = 64;
    settings.IgnoreWhitespace = (flags & 2) != 0;
    dataset::XmlTextReader reader(input, settings);
    set->ReadXml(reader, !listen && (flags & 8) ? dataset::XmlReadMode::Auto : dataset::XmlReadMode::IgnoreSchema);
    outcome = "read";
    if (!listen)
      do {
        outcome += " " + std::to_string(static_cast<int>(reader.NodeType())) + std::string(reader.Value()) + "@" +
                   std::to_string(reader.LineNumber()) + "," + std::to_string(reader.LinePosition());
      } while (reader.Read());
  } catch (const dataset::Exception& e) {
    outcome = std::string(typeid(e).name()) + ": " + e.what();
  }
  dataset::internal::XmlDataReader::UseDirectWalkForTesting(true);
  dataset::internal::XmlDataReader::SetSlicingForTesting(0, 0);
  std::string written;
  try {
    dataset::XmlTextWriter w(written);
    set->WriteXml(w, dataset::XmlWriteMode::DiffGram);
  } catch (const dataset::Exception& e) {
    written = std::string("cannot be written: ") + e.what();
  }
  return outcome + "\n" + events.log + "\n" + written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string direct = Read(bytes, data[0], true);
  const std::string pull = Read(bytes, data[0], false);
  if (direct != pull) {
    std::fprintf(stderr, "xml_direct_walk_fuzz: the two walks differ\n--- direct:\n%s\n--- pull:\n%s\n", direct.c_str(),
                 pull.c_str());
    std::abort();
  }
  // Slices of 1 to 16 bytes: every child of the data set element in a slice of its own, or a few.
  const size_t slice = 1 + (data[0] >> 4);
  const std::string whole = Read(bytes, data[0], true, false);
  const std::string sliced = Read(bytes, data[0], true, false, slice);
  if (whole != sliced) {
    std::fprintf(stderr, "xml_direct_walk_fuzz: the sliced read differs\n--- whole:\n%s\n--- sliced:\n%s\n",
                 whole.c_str(), sliced.c_str());
    std::abort();
  }
  return 0;
}
