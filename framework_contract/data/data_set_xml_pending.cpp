// DataSet members whose XML and record forms are not built yet: they refuse clearly.
#include "framework_contract/data/data_set.h"

#include "framework_contract/values/errors.h"

namespace dataset {

namespace {
[[noreturn]] void NotYet(const char* what) {
  throw InvalidOperationException(std::string(what) + " is not available in this build");
}
}  // namespace

void DataSet::GetObjectData(SerializationInfo&, const StreamingContext&) const { NotYet("GetObjectData"); }
void DataSet::ReadXmlSerializable(XmlReader&) { NotYet("ReadXmlSerializable"); }
std::unique_ptr<XmlSchema> DataSet::GetSchemaSerializable() { NotYet("GetSchemaSerializable"); }

}  // namespace dataset
