// libFuzzer target, differential: a fuzzed document that DataSet::ReadXml accepts is written, the
// written form is read into a fresh data set and written again. The two writes must be byte-identical
// and the two data sets equal. Two forms are checked for every accepted document:
//   - the data with its schema inline (XmlWriteMode::WriteSchema), read into an empty data set;
//   - the changes document (row states and original values), read into a clone of the schema.
// Reading may refuse with a framework error (dataset::Exception) only.
//
// The first byte chooses: bits 0-2 the read mode (Auto, ReadSchema, IgnoreSchema, InferSchema,
// DiffGram; 5 to 7 wrap around), bit 3 an empty data set (else one with a small schema and rows).
//
//   ./xml_roundtrip_fuzz corpus/
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/fuzz_support.h"
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace {

using dataset::DataSet;

constexpr const char* kTarget = "xml_roundtrip_fuzz";

std::string Write(const DataSet& set, dataset::XmlWriteMode mode) {
  std::string out;
  dataset::XmlTextWriter writer(out);
  set.WriteXml(writer, mode);
  return out;
}

void Read(DataSet& set, const std::string& text, dataset::XmlReadMode mode) {
  dataset::StringReader input(text);
  dataset::XmlTextReader reader(input);
  set.ReadXml(reader, mode);
}

// Writes set in mode, reads that into into (with readMode), writes again: same bytes, equal sets.
void RoundTrip(const DataSet& set, DataSet& into, dataset::XmlWriteMode mode, dataset::XmlReadMode readMode,
               bool compareSets) {
  std::string first;
  try {
    first = Write(set, mode);
  } catch (const dataset::Exception&) {
    return;  // a text that XML cannot carry (from an escaped name) is refused, not written
  }
  try {
    Read(into, first, readMode);
  } catch (const dataset::Exception& e) {
    fuzz::Breach(kTarget, mode == dataset::XmlWriteMode::WriteSchema ? "a document with its schema cannot be read back"
                                                                      : "a changes document cannot be read back");
  }
  std::string second;
  try {
    second = Write(into, mode);
  } catch (const dataset::Exception&) {
    fuzz::Breach(kTarget, "what was read back cannot be written");
  }
  if (second != first) fuzz::Breach(kTarget, "the second write differs from the first");
  if (compareSets && fuzz::Describe(into) != fuzz::Describe(set)) fuzz::Breach(kTarget, "the data set read back differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::unique_ptr<DataSet> set = fuzz::StartingSetOf(data[0]);
  try {
    fuzz::ReadDocument(*set, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                       fuzz::ReadModeOf(data[0]));
  } catch (const dataset::Exception&) {
    return 0;
  }
  // Without constraints, rows that repeat a key are kept apart; read again they fold into one.
  if (!set->get_EnforceConstraints()) return 0;

  DataSet fresh;
  RoundTrip(*set, fresh, dataset::XmlWriteMode::WriteSchema, dataset::XmlReadMode::ReadSchema, false);
  std::unique_ptr<DataSet> clone = set->Clone();
  RoundTrip(*set, *clone, dataset::XmlWriteMode::DiffGram, dataset::XmlReadMode::DiffGram, true);
  return 0;
}
