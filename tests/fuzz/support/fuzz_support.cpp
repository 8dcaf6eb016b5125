/*
 * Builds the starting data sets, feeds documents into them and turns a whole data set into text,
 * so that a target can compare two states with a plain string comparison. A target's first byte
 * picks the read mode and the starting set, ReadDocument loads the rest, and Describe, which ends
 * with the text of Changes, is taken before and after. Errors of the reader and of ReadXml pass
 * through to the caller, while a broken property ends the process in Breach.
 */
#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace fuzz {

using dataset::DataSet;
using dataset::MappingType;
using dataset::Object;
using dataset::String;
using dataset::Type;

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
  // The last argument makes id the primary key, so a second row with id "A" is refused while
  // constraints are enforced.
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
  // The order matters: rows added before this call become unchanged and row "B" after it stays
  // added, so the changes document carries both states.
  set->AcceptChanges();
  // Only id and name are given: name refuses null, the columns after it do not.
  item->get_Rows().Add({Object("B"), Object("second")});
  return set;
}

dataset::XmlReadMode ReadModeOf(uint8_t first) {
  static const dataset::XmlReadMode kModes[] = {dataset::XmlReadMode::Auto, dataset::XmlReadMode::ReadSchema,
                                                dataset::XmlReadMode::IgnoreSchema, dataset::XmlReadMode::InferSchema,
                                                dataset::XmlReadMode::DiffGram};
  // The mask gives 0 to 7 and the remainder keeps the index inside the table: 4 is DiffGram, 6
  // wraps to 1, ReadSchema. Reordering the table changes what existing seeds mean, since they
  // store these numbers.
  return kModes[(first & 7) % 5];
}

std::unique_ptr<DataSet> StartingSetOf(uint8_t first) {
  // Bit 3 lies outside the mode's mask, so the two choices are independent: 12 (8 + 4) reads a
  // DiffGram into an empty set.
  return (first & 8) ? std::make_unique<DataSet>() : MakeSet();
}

void ReadDocument(DataSet& set, std::string_view text, dataset::XmlReadMode mode) {
  dataset::MemoryStream input{std::string(text)};
  dataset::XmlReaderSettings settings;
  settings.MaxDepth = 64;
  dataset::XmlTextReader reader(input, settings);
  set.ReadXml(reader, mode);
}

std::string Changes(const DataSet& set) {
  std::string out;
  dataset::XmlTextWriter w(out);
  set.WriteXml(w, dataset::XmlWriteMode::DiffGram);
  return out;
}

std::string Describe(const DataSet& set) {
  // The two digits are case sensitivity, then constraint enforcement: "01" is a case-insensitive
  // set that enforces its constraints.
  std::string out = set.get_DataSetName().str() + "|" + set.get_Prefix().str() + "|" + set.get_Namespace().str() +
                    "|" + set.get_Locale().Name() + "|" + (set.get_CaseSensitive() ? "1" : "0") +
                    (set.get_EnforceConstraints() ? "1" : "0") + "\n";
  for (const dataset::DataTable* t : set.get_Tables()) {
    out += t->get_TableName().str() + "{" + t->get_Namespace().str() + "}";
    for (const dataset::DataColumn* c : t->get_Columns())
      out += " " + c->get_ColumnName().str() + ":" + c->get_DataType().Name() + ":" +
             std::to_string(static_cast<int>(c->get_ColumnMapping())) + (c->get_AllowDBNull() ? "" : "!");
    out += " constraints " + std::to_string(t->get_Constraints().get_Count()) + "\n";
  }
  out += "relations " + std::to_string(set.get_Relations().get_Count()) + "\n";
  // Callers use Describe outside their own try blocks, so a dataset::Exception from the writer
  // must become text here; the settings and schema gathered so far are kept.
  try {
    return out + Changes(set);
  } catch (const dataset::Exception& e) {
    // A text that XML cannot carry: the rows are described by the error instead.
    return out + "unwritable: " + e.what();
  }
}

// Aborting, unlike throwing, cannot be caught by the handlers around the calls under test.
void Breach(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

}  // namespace fuzz
