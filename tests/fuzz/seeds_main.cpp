// Writes the generated seeds of the fuzz targets: inputs that reach paths no small hand-made file
// shows (records with row blocks of every state, a typed data set's XML, documents loaded into a data
// set that has rows, a changes document with an inline schema, comments, an element with many
// attributes, pairs of documents to merge). Usage: fuzz_seeds SEEDS-DIR (tests/fuzz/seeds); the
// files it writes are named gen_*, and committed beside the hand-made ones.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fuzz_support.h"
#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/data/data_set_xml_serializer.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

namespace fs = std::filesystem;

void PutRaw(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / ("gen_" + name), std::ios::binary) << bytes;
}

void Put(const fs::path& dir, const std::string& name, uint8_t first, const std::string& body) {
  PutRaw(dir, name, std::string(1, static_cast<char>(first)) + body);
}

std::string Xml(const dataset::DataSet& set, dataset::XmlWriteMode mode) {
  std::string out;
  dataset::XmlTextWriter w(out);
  set.WriteXml(w, mode);
  return out;
}

std::string Record(const dataset::DataSet& set) {
  const std::vector<uint8_t> bytes = dataset::WriteRecord(dataset::DataSetSerializer::Serialize(set));
  return std::string(bytes.begin(), bytes.end());
}

void Clients(My::Quillomar& set) {
  auto* clients = set.get_client();
  clients->AddclientRow("C1", "Li Wei", "m", 34, "regular", "555-0100", dataset::DateTime(2024, 3, 1, 9, 30, 0),
                        "none", 2, 120, 0);
  clients->AddclientRow("C2", "Ana <&> \"Q\"", "f", 41, "gold", "555-0101", dataset::DateTime(2023, 12, 31), "x", 0, 5, 1);
  set.AcceptChanges();
  clients->FindByclientid("c1")->set_clientmoney(150);
  clients->FindByclientid("C2")->Delete();
  clients->AddclientRow("C3", "\xe6\x9d\x8e", "m", 20, "new", "555-0102", dataset::DateTime(2024, 1, 1), "", 1, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds SEEDS-DIR\n");
    return 2;
  }
  const fs::path root = argv[1];

  // A data set with rows of every state: unchanged, modified, deleted, added.
  std::unique_ptr<dataset::DataSet> set = fuzz::MakeSet();
  set->get_Tables().get_Item("item")->get_Rows().get_Item(0)->set_Item("qty", dataset::Object(9));
  set->get_Tables().get_Item("line")->get_Rows().get_Item(0)->Delete();
  My::Quillomar typed;
  Clients(typed);

  // Records (even first byte) and the typed loading sequence (odd first byte).
  Put(root / "data_set_record_fuzz", "record_all_states", 0, Record(*set));
  Put(root / "data_set_record_fuzz", "record_typed", 0, Record(typed));
  Put(root / "data_set_record_fuzz", "record_empty", 0, Record(dataset::DataSet()));
  {
    std::string xml;
    dataset::XmlTextWriter w(xml);
    dataset::DataSetXmlSerializer::Write(typed, w);
    Put(root / "data_set_record_fuzz", "typed_xml", 1, xml);
  }
  Put(root / "data_set_record_fuzz", "typed_xml_with_schema", 1, Xml(typed, dataset::XmlWriteMode::WriteSchema));

  // Documents read into the small schema (first byte 0: Auto) that already holds rows; a changes
  // document (4: DiffGram); an inline schema inside a changes document (12: DiffGram into an empty
  // set); comments and processing instructions between rows; an element with 20 attributes.
  const std::string changes = Xml(*set, dataset::XmlWriteMode::DiffGram);
  const std::string withSchema = Xml(*set, dataset::XmlWriteMode::WriteSchema);
  const std::string data = Xml(*set, dataset::XmlWriteMode::IgnoreSchema);
  std::string commented = data;
  const std::string comment = "<!-- a comment --><?pi data?>";
  for (size_t at = commented.find("<item"); at != std::string::npos;
       at = commented.find("<item", at + comment.size() + 1))
    commented.insert(at, comment);
  std::string manyAttributes = "<s xmlns=\"urn:s\"><item code=\"c\"";
  for (int i = 0; i < 20; ++i) manyAttributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  manyAttributes += "><id>Z</id><name>many</name></item></s>";
  std::string changesWithSchema = changes;
  std::string schema = set->GetXmlSchema();
  if (schema.rfind("<?xml", 0) == 0) schema.erase(0, schema.find("?>") + 2);  // no declaration inside
  changesWithSchema.insert(changesWithSchema.find('>') + 1, schema);
  for (const char* target : {"xml_data_fuzz", "xml_roundtrip_fuzz"}) {
    Put(root / target, "rows_into_rows", 0, data);
    Put(root / target, "changes_into_rows", 4, changes);
    Put(root / target, "schema_and_rows_into_empty", 8 | 1, withSchema);
    Put(root / target, "changes_with_inline_schema", 8 | 4, changesWithSchema);
    Put(root / target, "comments", 0, commented);
    Put(root / target, "many_attributes", 0, manyAttributes);
    Put(root / target, "infer_typed", 8 | 3, Xml(typed, dataset::XmlWriteMode::IgnoreSchema));
  }

  // The plain readers: a record as it is, and documents for the XML reader.
  PutRaw(root / "record_reader_fuzz", "record_all_states", Record(*set));
  PutRaw(root / "record_reader_fuzz", "record_typed", Record(typed));
  PutRaw(root / "xml_reader_fuzz", "changes_with_inline_schema", changesWithSchema);
  PutRaw(root / "xml_reader_fuzz", "comments", commented);
  PutRaw(root / "xml_reader_fuzz", "many_attributes", manyAttributes);
  PutRaw(root / "xml_reader_fuzz", "declaration_doctype_cdata",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE s>\n<s xmlns:p=\"urn:p\" p:a=\"1\">"
         "<![CDATA[<not markup>]]>&amp;&#x4E2D;&#20013;<p:e xml:space=\"preserve\">  </p:e></s>");

  // Pairs to merge, separated by a NUL byte: the small schema with rows into itself, and typed
  // clients (with their schema) into the small schema and into an empty set.
  const std::string typedSchema = Xml(typed, dataset::XmlWriteMode::WriteSchema);
  Put(root / "merge_fuzz", "changes_into_set", 1 | (3 << 3), changes + std::string(1, '\0') + changes);
  Put(root / "merge_fuzz", "schema_into_set", 1 | (1 << 3), withSchema + std::string(1, '\0') + withSchema);
  Put(root / "merge_fuzz", "typed_into_empty", 1 << 1 | 1 << 3, typedSchema + std::string(1, '\0') + typedSchema);
  Put(root / "merge_fuzz", "typed_into_set", 1 | 1 << 3, data + std::string(1, '\0') + typedSchema);
  return 0;
}
