// Encoding: the two UTF-8 singletons.
#include <quillomar/framework_contract/xml/encoding.h>

namespace dataset {

const Encoding& Encoding::UTF8() noexcept {
  static const Encoding kUtf8("utf-8", true);
  return kUtf8;
}

const Encoding& Encoding::UTF8NoBOM() noexcept {
  static const Encoding kUtf8NoBom("utf-8", false);
  return kUtf8NoBom;
}

}  // namespace dataset
