// The byte form of a SerializationInfo: WriteRecord and ReadRecord, and the read limits.
//
//   std::vector<uint8_t> bytes = dataset::WriteRecord(info);
//   dataset::SerializationInfo back = dataset::ReadRecord(bytes);          // back == info
//
//   dataset::RecordReadOptions options;
//   options.max_bytes = 16 << 20;                                          // refuse records over 16 MiB
//   std::ifstream file("state.qrec", std::ios::binary);
//   dataset::SerializationInfo state = dataset::ReadRecord(file, options);
//
// A record is a magic "QREC", a format version, flags, its own length and an entry count, then the entries
// in order (name, type tag, payload; little-endian, fixed width), then a CRC-32 of everything before it.
// docs/record-format.md describes every byte. Every value kind of SerializationInfo is carried exactly
// (doubles by bit pattern, date-times by ticks and kind, texts and byte arrays byte for byte), so
// ReadRecord(WriteRecord(info)) == info, and the writer is canonical: a record that ReadRecord accepts is
// written back byte for byte by WriteRecord. These functions keep no state and may run on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <vector>

#include <quillomar/framework_contract/serialization/serialization_info.h>

namespace dataset {

// The format version WriteRecord writes and the only one ReadRecord reads.
inline constexpr uint16_t kRecordFormatVersion = 1;

// Limits ReadRecord enforces before it allocates anything; a record beyond one is refused with
// SerializationException. Raise them for data you trust; lower them for data from the network.
struct RecordReadOptions {
  // Largest record accepted, header and checksum included. Default 1 GiB.
  size_t max_bytes = size_t{1} << 30;
  // Most entries accepted. Default 1,048,576.
  size_t max_entries = size_t{1} << 20;
  // Longest entry name accepted, in bytes. Default 65,536.
  size_t max_name_bytes = size_t{1} << 16;
};

// The record of `info`. Throws SerializationException when the info cannot be carried: more than
// 4,294,967,295 entries, or a name, text or byte array longer than 4,294,967,295 bytes.
std::vector<uint8_t> WriteRecord(const SerializationInfo& info);
// Writes the record of `info` to `out`. Throws as above, and SerializationException when the stream
// fails (what was written before the failure stays in the stream).
void WriteRecord(const SerializationInfo& info, std::ostream& out);

// The info a record holds. `bytes` must be exactly one record. Throws SerializationException, naming
// the problem and its byte offset, for: a wrong magic, an unknown version or flags, a truncated record,
// bytes after its end, a checksum mismatch, a record, entry count or name beyond `options`, a length or
// count larger than what remains, an unknown type tag, an entry name that is not valid UTF-8, a
// repeated name, or a payload out of range (a Boolean other than 0/1, date-time ticks or kind out of
// range).
SerializationInfo ReadRecord(std::span<const uint8_t> bytes, const RecordReadOptions& options = {});
// Reads one record from `in`, which is left just after it (anything that follows is not read). Reads in
// pieces, so a declared length larger than what the stream holds allocates no more than what arrives.
// Throws as above (offsets count from where the record starts), and SerializationException when the
// stream ends early or fails.
SerializationInfo ReadRecord(std::istream& in, const RecordReadOptions& options = {});

// The CRC-32 a record ends with (the common reflected polynomial 0xEDB88320, initial value and final
// mask 0xFFFFFFFF; "123456789" gives 0xCBF43926), for tools that patch or check records.
uint32_t RecordChecksum(std::span<const uint8_t> bytes) noexcept;

}  // namespace dataset
