// DataSetSerializer: the object serialization of data sets, as C++ needs it.
//
//   dataset::SerializationInfo info = dataset::DataSetSerializer::Serialize(set);
//   std::vector<uint8_t> bytes = dataset::WriteRecord(info);                 // across a process or a file
//   auto copy = dataset::DataSetSerializer::Deserialize<My::Quillomar>(dataset::ReadRecord(bytes), {});
//
// Serialize asks the data set for its record (GetObjectData). Deserialize makes a new object of class T
// through T's protected serialization constructor T(const SerializationInfo&, const StreamingContext&);
// a class opts in by declaring `friend class dataset::DataSetSerializer;` — without it, Deserialize<T>
// does not compile. Errors of the constructor reach the caller unchanged, and no object results.
#pragma once

#include <memory>
#include <type_traits>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/serialization/streaming_context.h>

namespace dataset {

class DataSetSerializer {
 public:
  // The record of set: "XmlSchema" with the schema text, and the rows with states and original values.
  static SerializationInfo Serialize(const DataSet& set, const StreamingContext& context = StreamingContext()) {
    SerializationInfo info;
    set.GetObjectData(info, context);
    return info;
  }

  // A new T rebuilt from info by T's serialization constructor.
  template <class T>
  static std::unique_ptr<T> Deserialize(const SerializationInfo& info, const StreamingContext& context) {
    static_assert(std::is_base_of_v<DataSet, T>, "Deserialize makes data sets");
    return std::unique_ptr<T>(new T(info, context));
  }
};

}  // namespace dataset
