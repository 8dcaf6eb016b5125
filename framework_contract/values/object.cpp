// Object: readable forms and the errors of the type-tested conversions.
#include <quillomar/framework_contract/values/object.h>

#include <cstdio>

namespace dataset {

std::string Object::ToString() const {
  // Code() is the variant's index, so each std::get below names the alternative actually held and
  // cannot throw while TypeCode keeps the variant's order.
  switch (Code()) {
    case TypeCode::Empty: return "(null)";
    case TypeCode::DBNull: return "DBNull";
    case TypeCode::String: {
      // Quotes inside the text are not escaped: this form is for messages, not for parsing back.
      std::string s(1, '"');
      s.append(std::get<String>(v_).view());
      s.push_back('"');
      return s;
    }
    case TypeCode::Int32: return std::to_string(std::get<int32_t>(v_));
    case TypeCode::Int64: return std::to_string(std::get<int64_t>(v_));
    case TypeCode::Boolean: return std::get<bool>(v_) ? "true" : "false";
    case TypeCode::Double: {
      char buf[32];
      // 17 significant digits tell any two doubles apart, so 0.1 reads 0.10000000000000001; the
      // longest result, 24 characters, fits the buffer.
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      return buf;
    }
    case TypeCode::DateTime: return std::get<DateTime>(v_).ToXmlString();
    case TypeCode::Object: break;
  }
  return "(object)";
}

namespace internal {

void ThrowInvalidCast(const Object& value, const char* target) {
  // The marker is tested first because its type descriptor is null. Cast handles a null reference
  // before it gets here.
  const char* kind = value.IsDBNull() ? "DBNull" : value.GetType().Name().c_str();
  throw InvalidCastException(std::string("cannot convert ") + kind + " value " + value.ToString() + " to " + target);
}

void ThrowInvalidCast(const char* from, const char* target) {
  throw InvalidCastException(std::string("cannot convert an object of class ") + from + " to " + target);
}

void ThrowNullUnwrap(const char* target) {
  throw NullReferenceException(std::string("a null reference cannot be unwrapped into ") + target);
}

}  // namespace internal
}  // namespace dataset
