// libFuzzer target for the record reader (ReadRecord).
//
//   ./record_reader_fuzz -max_total_time=60 corpus/
//
// Every input is read twice: as it is, and with its declared length and checksum patched to match, so
// that the fuzzer reaches the entry parser instead of stopping at the checksum. A read may only fail
// with a framework error (dataset::Exception); anything else (a crash, another exception, a sanitizer
// report) is a finding. A record that reads must be written back byte for byte (the writer is
// canonical), read again to an equal info, and read the same way through a stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/values/errors.h>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void ReadAndCompare(std::span<const uint8_t> input) {
  dataset::RecordReadOptions options;
  options.max_bytes = size_t{1} << 20;
  dataset::SerializationInfo info;
  try {
    info = dataset::ReadRecord(input, options);
  } catch (const dataset::Exception&) {
    return;
  }
  const std::vector<uint8_t> written = dataset::WriteRecord(info);
  Check(written.size() == input.size() && std::equal(written.begin(), written.end(), input.begin()));
  Check(dataset::ReadRecord(written, options) == info);
  std::istringstream stream(std::string(written.begin(), written.end()));
  Check(dataset::ReadRecord(stream, options) == info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  ReadAndCompare(input);

  // The same bytes with the length field (offset 8, 8 bytes) and the trailing checksum made right.
  if (size >= 24) {
    std::vector<uint8_t> patched(data, data + size);
    for (int i = 0; i < 8; ++i) patched[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t{size} >> (8 * i));
    const uint32_t crc = dataset::RecordChecksum(std::span<const uint8_t>(patched).first(size - 4));
    for (int i = 0; i < 4; ++i) patched[size - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    ReadAndCompare(patched);
  }
  return 0;
}
