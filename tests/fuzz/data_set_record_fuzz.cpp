// libFuzzer target for the loading paths that build a whole data set from outside input:
//   - first byte even: the rest is a record's byte form (its length field and checksum are made right,
//     so that the fuzzer reaches the entries). It is read (ReadRecord) and rebuilt as a plain DataSet
//     and as a My::Quillomar through their serialization constructors, which read the schema entry
//     and then the row blocks (GetSerializationData).
//   - first byte odd: the rest is an XML document loaded into a My::Quillomar through its typed
//     loading sequence (DataSetXmlSerializer::Read, that is ReadXmlSerializable).
// Either path may refuse with a framework error (dataset::Exception) only. What it accepts must
// travel on: its record, written and rebuilt, gives an equal data set (schema, rows, states, original
// values), and the typed set's XML, loaded again the same way, gives an equal data set.
//
//   ./data_set_record_fuzz corpus/
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/fuzz_support.h"
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/data/data_set_xml_serializer.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

constexpr const char* kTarget = "data_set_record_fuzz";

dataset::RecordReadOptions Options() {
  dataset::RecordReadOptions options;
  options.max_bytes = size_t{1} << 20;
  return options;
}

// The record of set, written and read back, rebuilt as a T: equal to set, or a breach.
template <class T>
void RecordTravels(const dataset::DataSet& set) {
  std::string first;
  std::vector<uint8_t> bytes;
  try {
    first = fuzz::Describe(set);
    bytes = dataset::WriteRecord(dataset::DataSetSerializer::Serialize(set));
  } catch (const dataset::Exception&) {
    fuzz::Breach(kTarget, "a data set built from a record cannot make its own record");
  }
  std::unique_ptr<T> again;
  try {
    again = dataset::DataSetSerializer::Deserialize<T>(dataset::ReadRecord(bytes, Options()), {});
  } catch (const dataset::Exception&) {
    fuzz::Breach(kTarget, "a record written from a data set cannot be rebuilt");
  }
  if (fuzz::Describe(*again) != first) fuzz::Breach(kTarget, "a rebuilt record differs from its data set");
}

template <class T>
void FromRecord(const dataset::SerializationInfo& info) {
  std::unique_ptr<T> set;
  try {
    set = dataset::DataSetSerializer::Deserialize<T>(info, {});
  } catch (const dataset::Exception&) {
    return;
  }
  RecordTravels<T>(*set);
}

void Record(std::span<const uint8_t> body) {
  std::vector<uint8_t> bytes(body.begin(), body.end());
  if (bytes.size() >= 24) {
    const uint64_t size = bytes.size();
    for (int i = 0; i < 8; ++i) bytes[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    const uint32_t crc = dataset::RecordChecksum(std::span<const uint8_t>(bytes).first(bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
  }
  dataset::SerializationInfo info;
  try {
    info = dataset::ReadRecord(bytes, Options());
  } catch (const dataset::Exception&) {
    return;
  }
  FromRecord<dataset::DataSet>(info);
  FromRecord<My::Quillomar>(info);
}

void TypedXml(std::span<const uint8_t> body) {
  const std::string bytes(body.begin(), body.end());
  My::Quillomar set;
  try {
    dataset::MemoryStream input(bytes);
    dataset::XmlReaderSettings settings;
    settings.MaxDepth = 64;
    dataset::XmlTextReader reader(input, settings);
    dataset::DataSetXmlSerializer::Read(set, reader);
  } catch (const dataset::Exception&) {
    return;
  }
  RecordTravels<My::Quillomar>(set);
  if (!set.get_EnforceConstraints()) return;  // rows that repeat a key fold into one on reading
  std::string written;
  try {
    dataset::XmlTextWriter writer(written);
    dataset::DataSetXmlSerializer::Write(set, writer);
  } catch (const dataset::Exception&) {
    return;  // a text that XML cannot carry (a name decoded from an escape): refused, not written
  }
  My::Quillomar again;
  try {
    dataset::StringReader text(written);
    dataset::XmlTextReader reader(text);
    dataset::DataSetXmlSerializer::Read(again, reader);
  } catch (const dataset::Exception&) {
    fuzz::Breach(kTarget, "the XML of a typed data set cannot be loaded again");
  }
  if (fuzz::Describe(again) != fuzz::Describe(set)) fuzz::Breach(kTarget, "a typed data set loaded again differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> body(data + 1, size - 1);
  if (data[0] & 1)
    TypedXml(body);
  else
    Record(body);
  return 0;
}
