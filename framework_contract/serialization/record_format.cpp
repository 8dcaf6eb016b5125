// The record format: writing, reading with every length checked before use, and the CRC-32.
//
// Layout (all integers little-endian; docs/record-format.md has the full description):
//   header   "QREC" | version u16 | flags u16 | record length u64 | entry count u32     (20 bytes)
//   entries  name length u32 | name (UTF-8) | type tag u8 | payload                     (repeated)
//   trailer  CRC-32 u32 of every byte before it
//
// The reader checks, in order: magic, version, flags, declared length (within the limit, equal to the
// bytes present), checksum, then the entries. Thanks to the length in the header, truncation and trailing
// bytes are told apart from corruption, and a stream reader knows where the record ends.
#include <quillomar/framework_contract/serialization/record_format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ios>
#include <limits>
#include <string>
#include <string_view>

#include <quillomar/framework_contract/serialization/utf8_check.h>
#include <quillomar/framework_contract/values/errors.h>

namespace dataset {
namespace {

// Four separate chars rather than a string literal, so sizeof kMagic is 4 and no terminating zero
// reaches the record or the comparison.
constexpr uint8_t kMagic[4] = {'Q', 'R', 'E', 'C'};
constexpr size_t kHeaderSize = 20;
constexpr size_t kChecksumSize = 4;
// 24 bytes: a record with no entries is a header followed directly by its checksum.
constexpr size_t kMinRecordSize = kHeaderSize + kChecksumSize;
// The smallest entry: an empty name (its u32 length) and a tag with no payload.
constexpr size_t kMinEntrySize = 5;
// Names, texts, byte arrays and the entry count all carry a u32 length or count, so this is the
// largest value the writer may narrow to 32 bits.
constexpr uint64_t kMaxLength = std::numeric_limits<uint32_t>::max();
// The stream reader grows its buffer by at most this much per read.
constexpr size_t kStreamChunk = size_t{1} << 20;

// CRC-32 eight bytes at a step ("slicing by 8"): table[k][b] is the CRC of byte b followed by k
// zero bytes, so the eight lookups of a step are independent of each other.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<uint32_t, 256>, 8> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Divides bit by bit, lowest bit first. For i = 128, seven shifts bring c to 1, and the eighth
    // step shifts it out and leaves 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[0][i] = c;
  }
  // Each table is built from the one before it by feeding one more zero byte through table[0], so
  // the tables must be filled in ascending k.
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) table[k][i] = (table[k - 1][i] >> 8) ^ table[0][table[k - 1][i] & 0xFFu];
  return table;
}
// Being constexpr, the tables are computed at compile time, so there is no start-up order or
// locking to think about.
constexpr std::array<std::array<uint32_t, 256>, 8> kCrcTables = MakeCrcTables();

// ---------------------------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  // Reserving the size computed beforehand lets the record be built without the buffer being
  // reallocated as it grows.
  explicit Writer(size_t size) { out_.reserve(size); }
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) { Fixed(v, 2); }
  void U32(uint32_t v) { Fixed(v, 4); }
  void U64(uint64_t v) { Fixed(v, 8); }
  void Raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
  }
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  void Fixed(uint64_t v, int width) {
    // Shifting the value instead of copying its memory gives little-endian bytes on every host:
    // 300 (0x012C) at width 2 becomes 2C 01. LoadLE is the inverse.
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> out_;
};

std::string QuoteName(std::string_view name) {
  constexpr size_t kMax = 80;
  std::string out(1, '\'');
  out.append(name.substr(0, kMax));
  // A name of 80 bytes or fewer is shown whole; one of 81 shows its first 80 and then three dots,
  // which keeps a huge name from flooding the message.
  out.append(name.size() <= kMax ? "'" : "...'");
  return out;
}

void CheckWritable(uint64_t length, std::string_view what, const SerializationEntry& e) {
  // Compares in 64 bits, before the caller narrows the length to u32; a length of exactly
  // 4,294,967,295 still passes.
  if (length > kMaxLength)
    throw SerializationException("cannot write serialization entry " + QuoteName(e.get_Name().view()) + ": its " +
                                 std::string(what) + " of " + std::to_string(length) +
                                 " bytes is longer than a record can carry (4,294,967,295 bytes)");
}

// Payload bytes of a value, after its tag.
size_t PayloadSize(const SerializationValue& v) {
  // Must agree case by case with the payload switch in WriteRecord. The sum of these sizes goes
  // into the header as the record length, and a difference of one byte would make ReadRecord
  // refuse the result.
  switch (v.Kind()) {
    case SerializationKind::Empty:
    case SerializationKind::DBNull:
    case SerializationKind::NullString:
      return 0;
    case SerializationKind::String:
      // Four bytes of length, then the text itself, so an empty text still takes 4 bytes while a
      // null String takes none.
      return 4 + v.ToObject().TryGet<String>()->size();
    case SerializationKind::Int32:
      return 4;
    case SerializationKind::Int64:
      return 8;
    case SerializationKind::Boolean:
      return 1;
    case SerializationKind::Double:
      return 8;
    case SerializationKind::DateTime:
      // Eight bytes of ticks and one byte for the kind.
      return 9;
    case SerializationKind::Bytes:
      return 4 + v.TryGetBytes()->size();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading.

[[noreturn]] void Fail(size_t offset, const std::string& problem) {
  throw SerializationException("serialization record: " + problem + " (byte offset " + std::to_string(offset) + ")");
}

uint64_t LoadLE(const uint8_t* p, int width) {
  uint64_t v = 0;
  // Each byte is widened to 64 bits before the shift, because at width 8 the last shift is by 56,
  // too far for a 32-bit int. The caller must have checked that `width` bytes are present.
  for (int i = 0; i < width; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// Checks the first kHeaderSize bytes (or as many as `size`, when fewer) and returns the declared record
// length, which lies within [kMinRecordSize, options.max_bytes].
uint64_t CheckHeader(const uint8_t* h, size_t size, const RecordReadOptions& options) {
  // Compares only the magic bytes that arrived, so an input of just "QR" is reported as truncated
  // while "XY" is reported as not a record. With no input at all, memcmp is skipped and `h` is
  // never read.
  const size_t magic_present = std::min(size, sizeof kMagic);
  if (magic_present > 0 && std::memcmp(h, kMagic, magic_present) != 0)
    Fail(0, "not a record: the magic bytes are not \"QREC\"");
  // Every fixed offset read below lies inside the 20 header bytes, so this test has to come before
  // them.
  if (size < kHeaderSize)
    Fail(size, "truncated header: " + std::to_string(size) + " of " + std::to_string(kHeaderSize) + " bytes present");
  const auto version = static_cast<uint16_t>(LoadLE(h + 4, 2));
  // Tested before the flags and the length, since what those bytes mean depends on the version.
  if (version != kRecordFormatVersion)
    Fail(4, "unknown format version " + std::to_string(version) + " (this reader reads version " +
                std::to_string(kRecordFormatVersion) + ")");
  const auto flags = static_cast<uint16_t>(LoadLE(h + 6, 2));
  // WriteRecord puts 0 here. Accepting another value would lose it on reading, and the record
  // could no longer be written back byte for byte.
  if (flags != 0) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(flags));
    Fail(6, std::string("unknown flags 0x") + hex + " (version 1 defines none)");
  }
  const uint64_t length = LoadLE(h + 8, 8);
  // Guarantees that subtracting the header and checksum sizes from the record size later cannot
  // wrap below zero.
  if (length < kMinRecordSize)
    Fail(8, "declared record length " + std::to_string(length) + " is shorter than the smallest record (" +
                std::to_string(kMinRecordSize) + " bytes)");
  // Besides enforcing the limit, this shows that the length fits in size_t, because max_bytes is
  // one; the callers' casts rely on that.
  if (length > options.max_bytes)
    Fail(8, "declared record length " + std::to_string(length) + " exceeds the limit of " +
                std::to_string(options.max_bytes) + " bytes");
  return length;
}

// Reads the entries of a record whose header, length and checksum have been checked.
class EntryReader {
 public:
  // Expects a record of at least kMinRecordSize bytes, which CheckHeader ensures, so pos_ starts
  // at or before end_. The reader keeps only a pointer and a reference, so the bytes and the
  // options must outlive it.
  EntryReader(std::span<const uint8_t> record, const RecordReadOptions& options)
      : p_(record.data()), pos_(kHeaderSize), end_(record.size() - kChecksumSize), options_(options) {}

  SerializationInfo Read() {
    const uint64_t count = LoadLE(p_ + 16, 4);
    if (count > options_.max_entries)
      Fail(16,
           "entry count " + std::to_string(count) + " exceeds the limit of " + std::to_string(options_.max_entries));
    // Refuses an impossible count before any entry is parsed. With 12 bytes of entries, 12 / 5
    // allows 2, so a count of 3 fails here. Dividing also avoids the overflow that multiplying the
    // count could cause.
    if (count > (end_ - pos_) / kMinEntrySize)
      Fail(16, "entry count " + std::to_string(count) + " cannot fit in the " + std::to_string(end_ - pos_) +
                   " bytes of entries");
    SerializationInfo info;
    for (uint64_t i = 0; i < count; ++i) ReadEntry(info, i);
    // The entries must end exactly at the checksum. Bytes left over would be dropped on reading,
    // and writing the info again would give a shorter record.
    if (pos_ != end_) Fail(pos_, std::to_string(end_ - pos_) + " unused bytes between the last entry and the checksum");
    return info;
  }

 private:
  void ReadEntry(SerializationInfo& info, uint64_t index) {
    // Set first, because Which() names the entry in the messages of the helpers called below.
    index_ = index;
    // Remembered before the cursor moves, so that a name error points at the start of the entry.
    const size_t name_at = pos_;
    const uint64_t name_length = Unsigned(4, "name length");
    if (name_length > options_.max_name_bytes)
      Fail(name_at, Which() + "name length " + std::to_string(name_length) + " exceeds the limit of " +
                        std::to_string(options_.max_name_bytes) + " bytes");
    const std::string_view name_bytes = Text(name_length, name_at, "name");
    size_t bad = 0;
    // `bad` counts from the first name byte, which follows the 4-byte length: for an entry at
    // offset 20 with bad = 2, the message gives offset 26.
    if (!internal::IsWellFormedUtf8(name_bytes, &bad)) Fail(name_at + 4 + bad, Which() + "name is not valid UTF-8");
    const String name(name_bytes);
    // AddValue would refuse a duplicate as well, but testing here gives the message an entry
    // number and a byte offset.
    if (info.Contains(name)) Fail(name_at, Which() + "repeated entry name " + QuoteName(name_bytes));

    const size_t tag_at = pos_;
    const auto tag = static_cast<uint8_t>(Unsigned(1, "type tag"));
    SerializationValue value;
    switch (static_cast<SerializationKind>(tag)) {
      case SerializationKind::Empty:
        // The default-constructed value is already the null reference, as in the nullptr overload
        // of AddValue.
        break;
      case SerializationKind::DBNull:
        value = SerializationValue(DBNull);
        break;
      case SerializationKind::NullString:
        // A null String has its own tag, so it comes back distinct from an empty text, which is
        // the String tag with length 0.
        value = SerializationValue(String());
        break;
      case SerializationKind::String: {
        const size_t at = pos_;
        const uint64_t n = Unsigned(4, "text length");
        value = SerializationValue(String(Text(n, at, "text")));
        break;
      }
      case SerializationKind::Int32:
        // Goes through uint32_t to recover the sign from the bit pattern: FF FF FF FF is read as
        // 4294967295 and becomes -1.
        value = SerializationValue(static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4, "Int32"))));
        break;
      case SerializationKind::Int64:
        value = SerializationValue(static_cast<int64_t>(Unsigned(8, "Int64")));
        break;
      case SerializationKind::Boolean: {
        const size_t at = pos_;
        const uint64_t b = Unsigned(1, "Boolean");
        // Taking other non-zero bytes as true would break the canonical form, since a 2 read as
        // true would be written back as 1.
        if (b > 1) Fail(at, Which() + "Boolean byte " + std::to_string(b) + " is neither 0 nor 1");
        value = SerializationValue(b == 1);
        break;
      }
      case SerializationKind::Double: {
        const uint64_t bits = Unsigned(8, "Double");
        double d = 0;
        // Copies the bits rather than converting the number, so negative zero and NaN patterns
        // survive. The bits 0x3FF0000000000000 give 1.0.
        std::memcpy(&d, &bits, sizeof d);
        value = SerializationValue(d);
        break;
      }
      case SerializationKind::DateTime: {
        const size_t at = pos_;
        const auto ticks = static_cast<int64_t>(Unsigned(8, "DateTime ticks"));
        // Stored values with the top bit set turn negative in the cast and are caught by the first
        // half of the test, before a DateTime is built.
        if (ticks < 0 || ticks > DateTime::kMaxTicks)
          Fail(at, Which() + "DateTime ticks " + std::to_string(ticks) + " lie outside [0, " +
                       std::to_string(DateTime::kMaxTicks) + "]");
        const size_t kind_at = pos_;
        const uint64_t kind = Unsigned(1, "DateTime kind");
        // Checked while still an integer, so the cast below only yields one of the three kinds.
        if (kind > static_cast<uint8_t>(DateTimeKind::Local))
          Fail(kind_at, Which() + "DateTime kind " + std::to_string(kind) + " is not 0, 1 or 2");
        value = SerializationValue(DateTime(ticks, static_cast<DateTimeKind>(kind)));
        break;
      }
      case SerializationKind::Bytes: {
        const size_t at = pos_;
        const uint64_t n = Unsigned(4, "byte array length");
        const std::string_view raw = Text(n, at, "byte array");
        // Text returns a view of chars; the cast gives the same bytes back as uint8_t without an
        // intermediate copy.
        value = SerializationValue(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
        break;
      }
      default:
        Fail(tag_at, Which() + "unknown type tag " + std::to_string(tag));
    }
    info.AddValue(name, std::move(value));
  }

  // The prefix of a message about the current entry.
  std::string Which() const { return "entry " + std::to_string(index_) + ": "; }

  // A fixed-width little-endian unsigned integer.
  uint64_t Unsigned(int width, const char* what) {
    // Subtracts from end_ instead of adding to pos_, which cannot overflow because pos_ never
    // passes end_. Stopping at end_ also keeps a field from running into the checksum.
    if (end_ - pos_ < static_cast<size_t>(width))
      Fail(pos_, Which() + what + " needs " + std::to_string(width) + " bytes but only " + std::to_string(end_ - pos_) +
                     " remain before the checksum");
    const uint64_t v = LoadLE(p_ + pos_, width);
    pos_ += static_cast<size_t>(width);
    return v;
  }

  // `n` raw bytes whose length was read at `length_at`.
  std::string_view Text(uint64_t n, size_t length_at, const char* what) {
    // Compares the full 64-bit length before it is narrowed or used, so a false length fails
    // before any memory is allocated for it.
    if (n > end_ - pos_)
      Fail(length_at, Which() + what + " length " + std::to_string(n) + " exceeds the " + std::to_string(end_ - pos_) +
                          " bytes that remain before the checksum");
    // The view points into the record itself and copies nothing, so it is valid only as long as
    // the record's bytes are.
    std::string_view v(reinterpret_cast<const char*>(p_ + pos_), static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return v;
  }

  const uint8_t* p_;
  size_t pos_;
  const size_t end_;
  const RecordReadOptions& options_;
  uint64_t index_ = 0;
};

// Reads a record whose header CheckHeader accepted and that is exactly `length` bytes long.
SerializationInfo ReadChecked(std::span<const uint8_t> record, const RecordReadOptions& options) {
  const size_t crc_at = record.size() - kChecksumSize;
  const auto stored = static_cast<uint32_t>(LoadLE(record.data() + crc_at, 4));
  // Runs before any entry is parsed, so accidental damage is reported as a checksum mismatch and
  // not as some misleading entry error. The sum covers the header too.
  if (RecordChecksum(record.first(crc_at)) != stored) Fail(crc_at, "checksum mismatch: the record is corrupted");
  return EntryReader(record, options).Read();
}

}  // namespace

uint32_t RecordChecksum(std::span<const uint8_t> bytes) noexcept {
  const auto& t = kCrcTables;
  // Empty input skips both loops and returns 0, as the initial value and the final mask cancel
  // out.
  uint32_t c = 0xFFFFFFFFu;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  // Takes whole groups of eight and leaves at most seven bytes for the loop below: "123456789" is
  // one step here and one there.
  for (; n >= 8; p += 8, n -= 8) {
    // Only the first four bytes mix with the running CRC, which is 32 bits wide. Assembling them
    // by shifts works for any alignment and byte order.
    const uint32_t lo = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    // The table number is the count of bytes that follow within the group: p[0] has seven after it
    // and uses t[7], p[7] has none and uses t[0].
    c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> WriteRecord(const SerializationInfo& info) {
  if (static_cast<uint64_t>(info.get_MemberCount()) > kMaxLength)
    throw SerializationException("cannot write a record of more than 4,294,967,295 entries");
  // The header stores the total length ahead of the entries, so a first pass measures and checks
  // everything before the second pass writes a byte.
  uint64_t size = kMinRecordSize;
  for (const SerializationEntry& e : info) {
    CheckWritable(e.get_Name().size(), "name", e);
    const SerializationValue& v = e.get_Value();
    if (v.Kind() == SerializationKind::String) CheckWritable(v.ToObject().TryGet<String>()->size(), "text", e);
    if (v.Kind() == SerializationKind::Bytes) CheckWritable(v.TryGetBytes()->size(), "byte array", e);
    // Length, name, tag and payload. An Int32 entry named "count" takes 4 + 5 + 1 + 4 = 14 bytes,
    // which makes a record of 38 when it is the only entry.
    size += 4 + e.get_Name().size() + 1 + PayloadSize(v);
  }

  Writer w(static_cast<size_t>(size));
  w.Raw(kMagic, sizeof kMagic);
  w.U16(kRecordFormatVersion);
  w.U16(0);
  w.U64(size);
  w.U32(static_cast<uint32_t>(info.get_MemberCount()));
  for (const SerializationEntry& e : info) {
    const std::string_view name = e.get_Name().view();
    // The first pass has already refused longer names, so this cast loses nothing; the same holds
    // for the text and byte array lengths below.
    w.U32(static_cast<uint32_t>(name.size()));
    w.Raw(name.data(), name.size());
    const SerializationValue& v = e.get_Value();
    w.U8(static_cast<uint8_t>(v.Kind()));
    switch (v.Kind()) {
      case SerializationKind::Empty:
      case SerializationKind::DBNull:
      case SerializationKind::NullString:
        break;
      case SerializationKind::String: {
        // Copies the String out within one expression, so nothing below depends on how long the
        // Object from ToObject lives.
        const String s = *v.ToObject().TryGet<String>();
        w.U32(static_cast<uint32_t>(s.size()));
        w.Raw(s.view().data(), s.size());
        break;
      }
      case SerializationKind::Int32:
        w.U32(static_cast<uint32_t>(*v.ToObject().TryGet<int32_t>()));
        break;
      case SerializationKind::Int64:
        w.U64(static_cast<uint64_t>(*v.ToObject().TryGet<int64_t>()));
        break;
      case SerializationKind::Boolean:
        w.U8(*v.ToObject().TryGet<bool>() ? 1 : 0);
        break;
      case SerializationKind::Double: {
        const double d = *v.ToObject().TryGet<double>();
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        w.U64(bits);
        break;
      }
      case SerializationKind::DateTime: {
        const DateTime t = *v.ToObject().TryGet<DateTime>();
        w.U64(static_cast<uint64_t>(t.Ticks()));
        w.U8(static_cast<uint8_t>(t.Kind()));
        break;
      }
      case SerializationKind::Bytes: {
        const std::vector<uint8_t>& b = *v.TryGetBytes();
        w.U32(static_cast<uint32_t>(b.size()));
        w.Raw(b.data(), b.size());
        break;
      }
    }
  }
  // The argument is evaluated before U32 appends anything, so the checksum covers exactly the
  // bytes before the trailer.
  w.U32(RecordChecksum(w.bytes()));
  // bytes() returns a reference to the member, so without the move the whole record would be
  // copied.
  return std::move(w.bytes());
}

void WriteRecord(const SerializationInfo& info, std::ostream& out) {
  // The record is complete in memory before the stream is touched, so an info that cannot be
  // written leaves the stream as it was.
  const std::vector<uint8_t> bytes = WriteRecord(info);
  try {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  } catch (const std::ios_base::failure& e) {
    throw SerializationException(std::string("could not write the serialization record to the stream: ") + e.what());
  }
  // Streams report failure by state unless exceptions are enabled on them; this handles the first
  // case and the catch above the second.
  if (!out) throw SerializationException("could not write the serialization record to the stream");
}

SerializationInfo ReadRecord(std::span<const uint8_t> bytes, const RecordReadOptions& options) {
  const uint64_t length = CheckHeader(bytes.data(), bytes.size(), options);
  // Too short and too long are told apart before the checksum is computed, so ReadChecked gets a
  // span of exactly the declared length.
  if (bytes.size() < length)
    Fail(bytes.size(), "truncated record: " + std::to_string(bytes.size()) + " of the declared " +
                           std::to_string(length) + " bytes present");
  if (bytes.size() > length)
    Fail(static_cast<size_t>(length),
         std::to_string(bytes.size() - length) + " trailing bytes after the end of the record");
  return ReadChecked(bytes, options);
}

SerializationInfo ReadRecord(std::istream& in, const RecordReadOptions& options) {
  std::vector<uint8_t> buffer(kHeaderSize);
  try {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(kHeaderSize));
    const auto got = static_cast<size_t>(in.gcount());
    // Passes the count actually read, not the buffer size, so the zeros that fill a short header
    // are never taken for data.
    const uint64_t length = CheckHeader(buffer.data(), got, options);
    while (buffer.size() < length) {
      const size_t have = buffer.size();
      // A declared 3 MiB record is read, after its 20-byte header, in pieces of 1,048,576,
      // 1,048,576 and 1,048,556 bytes. Never asking for more than the remainder leaves the stream
      // just after the record.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(length - have, kStreamChunk));
      buffer.resize(have + want);
      in.read(reinterpret_cast<char*>(buffer.data() + have), static_cast<std::streamsize>(want));
      const auto n = static_cast<size_t>(in.gcount());
      if (n < want)
        Fail(have + n, "truncated record: the stream ended after " + std::to_string(have + n) + " of the declared " +
                           std::to_string(length) + " bytes");
    }
  } catch (const std::ios_base::failure& e) {
    throw SerializationException(std::string("could not read the serialization record from the stream: ") + e.what());
  }
  return ReadChecked(buffer, options);
}

}  // namespace dataset
