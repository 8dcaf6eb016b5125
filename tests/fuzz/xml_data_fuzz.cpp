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
// The first byte chooses: bits 0-2 the read mode (Auto, ReadSchema, IgnoreSchema, InferSchema,
// DiffGram; 5 to 7 wrap around), bit 3 an empty data set; the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/fuzz_support.h"
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::unique_ptr<dataset::DataSet> set = fuzz::StartingSetOf(data[0]);
  const std::string before = fuzz::Describe(*set);
  try {
    fuzz::ReadDocument(*set, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                       fuzz::ReadModeOf(data[0]));
  } catch (const dataset::Exception&) {
    if (fuzz::Describe(*set) != before) fuzz::Breach("xml_data_fuzz", "a refused document changed the data set");
    return 0;
  }
  if (!set->get_EnforceConstraints()) return 0;
  std::string written;
  try {
    written = fuzz::Changes(*set);
  } catch (const dataset::Exception&) {
    fuzz::Breach("xml_data_fuzz", "what was read cannot be written");
  }
  std::unique_ptr<dataset::DataSet> copy = set->Clone();
  try {
    dataset::StringReader text(written);
    dataset::XmlTextReader reader(text);
    copy->ReadXml(reader, dataset::XmlReadMode::DiffGram);
  } catch (const dataset::Exception&) {
    fuzz::Breach("xml_data_fuzz", "what was written cannot be read back");
  }
  if (fuzz::Changes(*copy) != written) fuzz::Breach("xml_data_fuzz", "what was read back differs");
  return 0;
}
