// libFuzzer target for DataSet::Merge: two fuzzed documents (separated by a NUL byte) are read into a
// target and a source data set; when both are accepted, the source is merged into a copy of the
// target with each MissingSchemaAction, with and without preserveChanges, as a whole data set and as
// its first table. A merge may refuse with a framework error (dataset::Exception) only, and then
// leaves the target exactly as it was; a merge that succeeds leaves a data set whose changes document
// reads back into its own schema and writes the same again.
//
// The first byte chooses: bit 0 a target with a small schema and rows (else empty), bits 1-2 the
// target's read mode, bits 3-4 the source's (Auto, ReadSchema, InferSchema, DiffGram).
//
//   ./merge_fuzz corpus/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "support/fuzz_support.h"
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>

namespace {

using dataset::DataSet;

constexpr const char* kTarget = "merge_fuzz";
constexpr dataset::XmlReadMode kModes[] = {dataset::XmlReadMode::Auto, dataset::XmlReadMode::ReadSchema,
                                           dataset::XmlReadMode::InferSchema, dataset::XmlReadMode::DiffGram};
constexpr dataset::MissingSchemaAction kActions[] = {
    dataset::MissingSchemaAction::Add, dataset::MissingSchemaAction::Ignore, dataset::MissingSchemaAction::Error,
    dataset::MissingSchemaAction::AddWithKey};

bool Load(DataSet& set, std::string_view text, dataset::XmlReadMode mode) {
  try {
    fuzz::ReadDocument(set, text, mode);
    return true;
  } catch (const dataset::Exception&) {
    return false;
  }
}

template <class Merge>
void Check(const DataSet& target, Merge merge) {
  std::unique_ptr<DataSet> copy = target.Copy();
  const std::string before = fuzz::Describe(*copy);
  try {
    merge(*copy);
  } catch (const dataset::Exception&) {
    if (fuzz::Describe(*copy) != before) fuzz::Breach(kTarget, "a refused merge changed the target");
    return;
  }
  if (!copy->get_EnforceConstraints()) return;
  std::string written;
  try {
    written = fuzz::Changes(*copy);
  } catch (const dataset::Exception&) {
    return;  // a text that XML cannot carry, refused by the writer
  }
  std::unique_ptr<DataSet> again = copy->Clone();
  try {
    dataset::StringReader text(written);
    dataset::XmlTextReader reader(text);
    again->ReadXml(reader, dataset::XmlReadMode::DiffGram);
  } catch (const dataset::Exception&) {
    fuzz::Breach(kTarget, "a merged data set's changes cannot be read back");
  }
  if (fuzz::Changes(*again) != written) fuzz::Breach(kTarget, "a merged data set read back differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = rest.find('\0');
  if (cut == std::string_view::npos) return 0;
  std::unique_ptr<DataSet> target = (data[0] & 1) ? fuzz::MakeSet() : std::make_unique<DataSet>();
  DataSet source;
  if (!Load(*target, rest.substr(0, cut), kModes[(data[0] >> 1) & 3])) return 0;
  if (!Load(source, rest.substr(cut + 1), kModes[(data[0] >> 3) & 3])) return 0;
  for (dataset::MissingSchemaAction action : kActions) {
    for (bool preserve : {false, true}) {
      Check(*target, [&](DataSet& into) { into.Merge(source, preserve, action); });
      if (source.get_Tables().get_Count() > 0)
        Check(*target, [&](DataSet& into) { into.Merge(*source.get_Tables().get_Item(0), preserve, action); });
    }
  }
  return 0;
}
