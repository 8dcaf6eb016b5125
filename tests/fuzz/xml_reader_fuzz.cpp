// libFuzzer target: any bytes read with XmlTextReader until the end must either read cleanly or
// raise a framework error (dataset::Exception); nothing else may escape, and nothing may crash.
//
//   clang++ -fsanitize=fuzzer,address ... xml_reader_fuzz.cpp -lquillomar ...
//   ./xml_reader_fuzz corpus/
//
// Every node is touched (names, values, attributes, positions) so that the lazily computed parts
// of the reader run too; half of the inputs are also read ignoring white space, which gives the
// reader a different tree to walk.
#include <cstddef>
#include <cstdint>
#include <string>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>

namespace {

size_t Touch(dataset::XmlReader& r) {
  size_t sink = 0;
  while (r.Read()) {
    sink += static_cast<size_t>(r.NodeType()) + r.Name().size() + r.LocalName().size() + r.Prefix().size() +
            r.NamespaceURI().size() + r.Value().size() + static_cast<size_t>(r.Depth());
    sink += static_cast<size_t>(r.LineNumber() + r.LinePosition());
    for (bool more = r.MoveToFirstAttribute(); more; more = r.MoveToNextAttribute())
      sink += r.Value().size() + r.NamespaceURI().size() + static_cast<size_t>(r.LinePosition());
    r.MoveToElement();
    sink += r.LookupNamespace("p").size();
  }
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool ignore_whitespace : {false, true}) {
    if (ignore_whitespace && (size == 0 || (data[0] & 1) == 0)) break;
    try {
      dataset::MemoryStream input(bytes);
      dataset::XmlReaderSettings settings;
      settings.MaxDepth = 64;
      settings.IgnoreWhitespace = ignore_whitespace;
      dataset::XmlTextReader reader(input, settings);
      volatile size_t sink = Touch(reader);
      (void)sink;
    } catch (const dataset::Exception&) {
      // refused input: fine
    }
  }
  return 0;
}
