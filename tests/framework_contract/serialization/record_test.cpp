// Tests for the record format (WriteRecord / ReadRecord): exact round trips of every value kind and its
// extremes, the byte layout, streams, and the refusal of truncated, corrupted, oversized or malformed
// records.
//
//   ctest -R "RecordTest|RecordReadTest"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/string.h>

namespace dataset {
namespace {

using Bytes = std::vector<uint8_t>;

// Uses the in-memory overloads; the stream overloads have to be called separately.
SerializationInfo RoundTrip(const SerializationInfo& info) { return ReadRecord(WriteRecord(info)); }

std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds a record by hand, byte by byte, so that malformed ones can be made; Finish() fills in the
// declared length and the checksum unless told to leave them.
class RecordBuilder {
 public:
  // Must come first. It writes 4 bytes of magic, 2 of version, 2 of flags and 8 of length, 16 in
  // all, which puts the length at offset 8, where Finish() patches it.
  RecordBuilder& Header(uint16_t version = 1, uint16_t flags = 0) {
    Raw("QREC");
    U(version, 2);
    U(flags, 2);
    U(0, 8);  // length, filled in by Finish
    return *this;
  }
  // Appends the low bytes of v, least significant first: U(0x0102, 2) appends 02 01. Bytes above
  // the width are dropped, and the width must not exceed 8, since a shift by 64 is undefined.
  RecordBuilder& U(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Writes no length of its own, so a caller can put a wrong one in front with U().
  RecordBuilder& Raw(std::string_view s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // An entry: name length, name, tag; the payload follows with U / Raw.
  RecordBuilder& Entry(std::string_view name, uint8_t tag) {
    // Entry("a", 0) appends 01 00 00 00 61 00: the name length, the name, then the tag.
    U(name.size(), 4);
    Raw(name);
    return U(tag, 1);
  }
  // Works on a copy, so the builder keeps its bytes without length or checksum. Header() must have
  // been called, because offsets 8 to 15 are overwritten without a bounds check.
  Bytes Finish(bool fix_length = true) {
    Bytes out = b_;
    if (fix_length) {
      // The declared length covers the whole record including the 4 checksum bytes still to come.
      // A header and an entry count take 20 bytes, so 24 is declared.
      const uint64_t length = out.size() + 4;
      for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    // The checksum is taken after the length is patched in, so it covers the final bytes. With
    // fix_length false the length stays 0 but the checksum still matches, which leaves the length
    // as the one thing wrong.
    const uint32_t crc = RecordChecksum(out);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return out;
  }

 private:
  Bytes b_;
};

// ---------------------------------------------------------------------------------------------
// Round trips.

TEST(RecordTest, EveryKindAndItsExtremesComeBackExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  uint64_t payload_nan_bits = 0x7FF4000000000123ULL;  // a NaN with a payload: its bits must survive
  double payload_nan = 0;
  // Copying the bits avoids floating-point conversion or arithmetic, which may turn this
  // signalling NaN into a quiet one and so change the pattern.
  std::memcpy(&payload_nan, &payload_nan_bits, sizeof payload_nan);
  Bytes all_bytes(256);
  for (int i = 0; i < 256; ++i) all_bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);

  SerializationInfo info;
  info.AddValue("null", nullptr);
  info.AddValue("dbnull", Object(DBNull));
  info.AddValue("null string", String());
  info.AddValue("empty string", String(""));
  info.AddValue("unicode", String("Zürich Ελλάδα 東京 😀 \u200B"));
  // The explicit length of 3 is needed because building from the bare literal would stop at the
  // zero byte.
  info.AddValue("nul inside", String(std::string_view("a\0b", 3)));
  info.AddValue("int32 min", std::numeric_limits<int32_t>::min());
  info.AddValue("int32 max", std::numeric_limits<int32_t>::max());
  info.AddValue("int32 -1", int32_t{-1});
  info.AddValue("int64 min", std::numeric_limits<int64_t>::min());
  info.AddValue("int64 max", std::numeric_limits<int64_t>::max());
  info.AddValue("true", true);
  info.AddValue("false", false);
  info.AddValue("nan", nan);
  info.AddValue("payload nan", payload_nan);
  info.AddValue("-0.0", -0.0);
  info.AddValue("+inf", std::numeric_limits<double>::infinity());
  info.AddValue("-inf", -std::numeric_limits<double>::infinity());
  info.AddValue("denormal", std::numeric_limits<double>::denorm_min());
  info.AddValue("double max", std::numeric_limits<double>::max());
  info.AddValue("min unspecified", DateTime::MinValue());
  info.AddValue("max utc", DateTime::MaxValue().WithKind(DateTimeKind::Utc));
  // 999 milliseconds plus 9999 ticks is 23:59:59.9999999, the last tick of a leap day. Losing
  // anything below a millisecond would show here.
  info.AddValue("local", DateTime(2020, 2, 29, 23, 59, 59, 999, DateTimeKind::Local).AddTicks(9999));
  info.AddValue("no bytes", Bytes{});
  info.AddValue("all bytes", all_bytes);
  info.AddValue("", int32_t{0});  // the empty name
  info.AddValue("名前", int32_t{1});

  const SerializationInfo back = RoundTrip(info);
  EXPECT_EQ(back, info);  // exact: kinds, order, double bits, ticks and kinds
  ASSERT_EQ(back.get_MemberCount(), info.get_MemberCount());
  // A few properties spelled out, so that a failure says which.
  EXPECT_EQ(back.TryGet("null")->Kind(), SerializationKind::Empty);
  EXPECT_EQ(back.TryGet("null string")->Kind(), SerializationKind::NullString);
  // A null string and an empty one are different kinds, so the empty one must not come back as
  // null.
  EXPECT_FALSE(back.GetString("empty string").IsNull());
  EXPECT_EQ(back.GetString("nul inside").size(), 3u);
  // Comparing with == would not do, because -0.0 == 0.0 is true.
  EXPECT_TRUE(std::signbit(back.GetDouble("-0.0")));
  const double nan_back = back.GetDouble("payload nan");
  uint64_t nan_back_bits = 0;
  std::memcpy(&nan_back_bits, &nan_back, sizeof nan_back_bits);
  // Compared as integers, because a NaN is unequal even to itself.
  EXPECT_EQ(nan_back_bits, payload_nan_bits);
  EXPECT_EQ(back.GetDateTime("max utc").Kind(), DateTimeKind::Utc);
  EXPECT_EQ(back.GetDateTime("max utc").Ticks(), DateTime::kMaxTicks);
  EXPECT_EQ(back.GetDateTime("local").Kind(), DateTimeKind::Local);
  EXPECT_EQ(back.GetBytes("all bytes"), all_bytes);
  // The writer is canonical: what the reader accepted is written back byte for byte.
  EXPECT_EQ(WriteRecord(back), WriteRecord(info));
}

TEST(RecordTest, EmptyInfoIsTheSmallestRecord) {
  const Bytes bytes = WriteRecord(SerializationInfo());
  // The 24 bytes are 4 of magic, 2 of version, 2 of flags, 8 of length, 4 of entry count and 4 of
  // checksum.
  EXPECT_EQ(bytes.size(), 24u);
  EXPECT_EQ(ReadRecord(bytes).get_MemberCount(), 0);
}

// Large values cross the stream reader's buffer pieces and need four-byte lengths.
TEST(RecordTest, LargeValuesRoundTripThroughBytesAndStreams) {
  // The extra 17 bytes make the size odd, so it cannot be a whole number of even-sized pieces and
  // the last one is cut short.
  Bytes big(3 * 1024 * 1024 + 17);
  // The product alone would repeat every 256 bytes. Adding i >> 8 changes each block, so a piece
  // that is lost, repeated or swapped makes the comparison fail.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  SerializationInfo info;
  info.AddValue("big", big);
  // 70000 is above 65535, so a length cut to two bytes would come back as 4464.
  info.AddValue("text", std::string(70000, 'x'));
  // A small entry behind the large ones shows that the reader is still at the right position after
  // them.
  info.AddValue("after", int32_t{5});

  EXPECT_EQ(RoundTrip(info), info);
  std::stringstream stream;
  WriteRecord(info, stream);
  EXPECT_EQ(ReadRecord(stream), info);
}

// The byte layout is pinned: the expected bytes (checksum included) were computed independently
// of this library.
TEST(RecordTest, ByteLayoutIsStable) {
  // Round trips alone would still pass if writer and reader changed in the same way. Fixed bytes
  // checked in both directions catch that, and a failure here means that records already stored
  // are affected.
  const Bytes expected = {
      0x51, 0x52, 0x45, 0x43, 0x01, 0x00, 0x00, 0x00, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x6E, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x73, 0x02, 0x03, 0x00,
      0x00, 0x00, 0x68, 0xC3, 0xA9, 0x01, 0x00, 0x00, 0x00, 0x74, 0x07, 0x00, 0x00, 0x7C, 0x8B, 0x4D, 0x8E, 0xD7, 0x08,
      0x01, 0x01, 0x00, 0x00, 0x00, 0x62, 0x09, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x7A, 0x0A,
      0x01, 0x00, 0x00, 0x00, 0x64, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0xE7, 0x4B, 0xBE, 0xB4};
  SerializationInfo info;
  info.AddValue("n", int32_t{-2});
  info.AddValue("s", String("hé"));
  info.AddValue("t", DateTime(2020, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc));
  info.AddValue("b", Bytes{0x01, 0xFF});
  info.AddValue("z", String());
  info.AddValue("d", 1.5);
  EXPECT_EQ(WriteRecord(info), expected);
  EXPECT_EQ(ReadRecord(expected), info);
  const std::string check = "123456789";
  // 0xCBF43926 is the published CRC-32 check value for the text "123456789".
  EXPECT_EQ(RecordChecksum(FromString(check)), 0xCBF43926u);
}

TEST(RecordTest, ChecksumOfEveryLengthAndAlignmentIsTheBytewiseCrc) {
  // A plain reference for CRC-32 that handles one bit at a time: xor a byte into the low end, then
  // shift right eight times, applying the reflected polynomial whenever a 1 falls out. For no
  // bytes the two inversions cancel and the result is 0.
  auto bytewise = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::vector<uint8_t> bytes(300);
  uint32_t x = 12345;
  // A fixed seed gives the same bytes on each run. Bits 16 to 23 are used because the low bits of
  // such a generator repeat after short periods.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  // Start offsets 0 to 8 cover each alignment within eight bytes. Lengths go up one at a time to
  // 40, then in steps of 37 (77, 114 and so on), so short inputs and leftovers are covered closely
  // without trying each long length.
  for (size_t from = 0; from < 9; ++from)
    for (size_t n = 0; from + n <= bytes.size(); n += (n < 40 ? 1 : 37)) {
      SCOPED_TRACE(std::to_string(from) + "+" + std::to_string(n));
      EXPECT_EQ(RecordChecksum(std::span<const uint8_t>(bytes).subspan(from, n)), bytewise(bytes.data() + from, n));
    }
}

TEST(RecordTest, StreamReadStopsAtTheEndOfTheRecord) {
  SerializationInfo first;
  first.AddValue("a", int32_t{1});
  SerializationInfo second;
  second.AddValue("b", String("two"));
  std::stringstream stream;
  WriteRecord(first, stream);
  WriteRecord(second, stream);
  stream << "tail";

  // Reading past the end of the first record would make the second one start at the wrong byte,
  // and reading past the second would eat into "tail".
  EXPECT_EQ(ReadRecord(stream), first);
  EXPECT_EQ(ReadRecord(stream), second);
  std::string rest;
  stream >> rest;
  EXPECT_EQ(rest, "tail");
}

// A stream buffer that takes nothing.
class RefusingBuffer : public std::streambuf {
 protected:
  // No put area is set, so each write arrives here, and returning eof makes the stream set badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(RecordTest, WritingToAFailingStreamIsAnError) {
  RefusingBuffer buffer;
  // With the default exception mask a failed write just sets a state bit, so WriteRecord has to
  // look at the stream's state to notice it.
  std::ostream quiet(&buffer);
  EXPECT_THROW(WriteRecord(SerializationInfo(), quiet), SerializationException);
  std::ostream throwing(&buffer);
  // Now the stream itself throws std::ios_base::failure on the failed write. Callers must still
  // see a SerializationException.
  throwing.exceptions(std::ios::badbit);
  EXPECT_THROW(WriteRecord(SerializationInfo(), throwing), SerializationException);
}

// ---------------------------------------------------------------------------------------------
// Refused input.

class RecordReadTest : public testing::Test {
 protected:
  // A small record with several kinds, so every prefix and every byte position covers header,
  // names, tags, payload lengths, payloads and the checksum.
  static Bytes Small() {
    // LimitsAreEnforced relies on there being six entries and on the longest name having four
    // bytes, so change the two together.
    SerializationInfo info;
    info.AddValue("id", int32_t{7});
    info.AddValue("name", String("Zoë"));
    info.AddValue("when", DateTime(2001, 2, 3, 4, 5, 6, 7, DateTimeKind::Utc));
    info.AddValue("raw", Bytes{1, 2, 3});
    info.AddValue("ok", true);
    info.AddValue("none", nullptr);
    return WriteRecord(info);
  }
};

TEST_F(RecordReadTest, EveryTruncationIsRefused) {
  const Bytes whole = Small();
  // Starts with the empty input and stops one byte short of the whole record, which would be
  // accepted.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(ReadRecord(prefix), SerializationException);
    std::istringstream stream(ToString(prefix));
    EXPECT_THROW(ReadRecord(stream), SerializationException);
  }
}

TEST_F(RecordReadTest, EveryFlippedByteIsRefused) {
  const Bytes whole = Small();
  for (size_t i = 0; i < whole.size(); ++i) {
    // The masks flip the lowest bit, the highest bit and the whole byte. A CRC-32 detects any
    // error confined to 32 neighbouring bits, so one changed byte cannot leave the checksum
    // matching, even when it lies in the checksum itself.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE("byte " + std::to_string(i) + " xor " + std::to_string(mask));
      Bytes bad = whole;
      bad[i] ^= mask;
      EXPECT_THROW(ReadRecord(bad), SerializationException);
    }
  }
}

TEST_F(RecordReadTest, TrailingBytesAreRefused) {
  Bytes bytes = Small();
  // Bytes in memory must be exactly one record, unlike a stream, where whatever follows is left
  // for the next read.
  bytes.push_back(0);
  EXPECT_THROW(ReadRecord(bytes), SerializationException);
  Bytes twice = Small();
  const Bytes again = Small();
  // Here the surplus is a valid record itself and still has to be refused.
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_THROW(ReadRecord(twice), SerializationException);
}

// Records with a correct length and checksum whose content is wrong: each must be refused by the
// reader's own checks, not by luck.
TEST_F(RecordReadTest, MalformedContentIsRefused) {
  // The largest value a four-byte field can hold. Added to an offset in 32-bit arithmetic it would
  // wrap around and could seem to fit.
  const uint64_t huge = 0xFFFFFFFF;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // After Header(), U(n, 4) is the entry count, and any U() or Raw() behind an Entry() is its
  // payload. An entry needs at least 5 bytes, for name length and tag, so two need 10. Entry "a"
  // has 6 and fails that estimate, while "abcdefgh" has 13 and passes it, so the last case has to
  // be caught while reading the second entry.
  const Case cases[] = {
      {"bad magic",
       [] {
         Bytes b = RecordBuilder().Header().U(0, 4).Finish();
         // Header() writes the right magic, so the wrong byte has to be put in afterwards.
         b[0] = 'X';
         return b;
       }()},
      {"version 0", RecordBuilder().Header(0).U(0, 4).Finish()},
      {"version 2", RecordBuilder().Header(2).U(0, 4).Finish()},
      {"unknown flags", RecordBuilder().Header(1, 1).U(0, 4).Finish()},
      {"declared length below the minimum", RecordBuilder().Header().U(0, 4).Finish(false)},
      {"entry count beyond the bytes", RecordBuilder().Header().U(2, 4).Entry("a", 0).Finish()},
      {"huge entry count", RecordBuilder().Header().U(huge, 4).Finish()},
      {"huge name length", RecordBuilder().Header().U(1, 4).U(huge, 4).Raw("abc").Finish()},
      {"name length past the end", RecordBuilder().Header().U(1, 4).U(9, 4).Raw("abc").U(0, 1).Finish()},
      {"huge text length", RecordBuilder().Header().U(1, 4).Entry("s", 2).U(huge, 4).Raw("abc").Finish()},
      {"text length past the end", RecordBuilder().Header().U(1, 4).Entry("s", 2).U(4, 4).Raw("abc").Finish()},
      {"huge byte array length", RecordBuilder().Header().U(1, 4).Entry("b", 9).U(huge, 4).Finish()},
      {"cut Int64", RecordBuilder().Header().U(1, 4).Entry("i", 4).U(1, 4).Finish()},
      {"missing tag", RecordBuilder().Header().U(1, 4).U(1, 4).Raw("a").Finish()},
      {"tag 8 (Object)", RecordBuilder().Header().U(1, 4).Entry("o", 8).Finish()},
      {"tag 11", RecordBuilder().Header().U(1, 4).Entry("o", 11).Finish()},
      {"tag 255", RecordBuilder().Header().U(1, 4).Entry("o", 255).Finish()},
      {"overlong UTF-8 name", RecordBuilder().Header().U(1, 4).Entry("\xC0\x80", 0).Finish()},
      {"surrogate in name", RecordBuilder().Header().U(1, 4).Entry("\xED\xA0\x80", 0).Finish()},
      {"cut sequence in name", RecordBuilder().Header().U(1, 4).Entry("a\xE2\x82", 0).Finish()},
      {"byte 0xFF in name", RecordBuilder().Header().U(1, 4).Entry("\xFF", 0).Finish()},
      {"above U+10FFFF in name", RecordBuilder().Header().U(1, 4).Entry("\xF4\x90\x80\x80", 0).Finish()},
      {"repeated name", RecordBuilder().Header().U(2, 4).Entry("a", 0).Entry("a", 3).U(1, 4).Finish()},
      {"Boolean 2", RecordBuilder().Header().U(1, 4).Entry("b", 5).U(2, 1).Finish()},
      {"DateTime ticks -1", RecordBuilder().Header().U(1, 4).Entry("t", 7).U(~uint64_t{0}, 8).U(0, 1).Finish()},
      {"DateTime ticks past the maximum",
       RecordBuilder().Header().U(1, 4).Entry("t", 7).U(DateTime::kMaxTicks + 1, 8).U(0, 1).Finish()},
      {"DateTime kind 3", RecordBuilder().Header().U(1, 4).Entry("t", 7).U(0, 8).U(3, 1).Finish()},
      {"bytes between the last entry and the checksum",
       RecordBuilder().Header().U(1, 4).Entry("a", 0).Raw("x").Finish()},
      {"fewer entries than counted", RecordBuilder().Header().U(2, 4).Entry("abcdefgh", 0).Finish()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(ReadRecord(c.bytes), SerializationException);
  }
  // The builder itself makes readable records: the same shapes with good content pass.
  EXPECT_EQ(ReadRecord(RecordBuilder().Header().U(2, 4).Entry("a", 0).Entry("b", 5).U(1, 1).Finish()).get_MemberCount(),
            2);
}

TEST_F(RecordReadTest, LimitsAreEnforced) {
  const Bytes bytes = Small();  // 6 entries, longest name 4 bytes
  // Shows that the record passes under the default limits, so a refusal below comes from the one
  // limit that was changed.
  ASSERT_NO_THROW(ReadRecord(bytes));
  struct Case {
    const char* name;
    RecordReadOptions options;
    bool accepted;
  };
  // Each options object changes one limit and leaves the others at their defaults. The pairs sit
  // on either side of the edge: a limit equal to the actual value accepts, one less refuses. The
  // byte limit counts the whole record, checksum included.
  RecordReadOptions exact_size;
  exact_size.max_bytes = bytes.size();
  RecordReadOptions one_byte_less;
  one_byte_less.max_bytes = bytes.size() - 1;
  RecordReadOptions six_entries;
  six_entries.max_entries = 6;
  RecordReadOptions five_entries;
  five_entries.max_entries = 5;
  RecordReadOptions four_byte_names;
  four_byte_names.max_name_bytes = 4;
  RecordReadOptions three_byte_names;
  three_byte_names.max_name_bytes = 3;
  const Case cases[] = {
      {"max_bytes = size", exact_size, true},        {"max_bytes = size - 1", one_byte_less, false},
      {"max_entries = 6", six_entries, true},        {"max_entries = 5", five_entries, false},
      {"max_name_bytes = 4", four_byte_names, true}, {"max_name_bytes = 3", three_byte_names, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, because a read moves the stream's position.
    std::istringstream stream(ToString(bytes));
    if (c.accepted) {
      EXPECT_EQ(ReadRecord(bytes, c.options).get_MemberCount(), 6);
      EXPECT_EQ(ReadRecord(stream, c.options).get_MemberCount(), 6);
    } else {
      EXPECT_THROW(ReadRecord(bytes, c.options), SerializationException);
      EXPECT_THROW(ReadRecord(stream, c.options), SerializationException);
    }
  }
  const RecordReadOptions defaults;
  // The defaults are 1,073,741,824 bytes and 1,048,576 entries.
  // StreamWithAHugeDeclaredLengthIsRefused depends on the first.
  EXPECT_EQ(defaults.max_bytes, size_t{1} << 30);
  EXPECT_EQ(defaults.max_entries, size_t{1} << 20);
}

// A stream whose header declares far more than it holds must fail on the missing bytes, not try to
// make room for the declared size first.
TEST_F(RecordReadTest, StreamWithAHugeDeclaredLengthIsRefused) {
  Bytes bytes = Small();
  // One byte below the default max_bytes, so the size limit lets it through and the reader has to
  // cope with the missing bytes.
  const uint64_t declared = (uint64_t{1} << 30) - 1;
  // Overwrites the length field at offset 8, least significant byte first.
  for (int i = 0; i < 8; ++i) bytes[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(declared >> (8 * i));
  std::istringstream stream(ToString(bytes));
  EXPECT_THROW(ReadRecord(stream), SerializationException);
  std::istringstream throwing(ToString(bytes));
  // With this mask the stream throws its own exception on a short read, and that too has to reach
  // the caller as a SerializationException.
  throwing.exceptions(std::ios::failbit | std::ios::eofbit);
  EXPECT_THROW(ReadRecord(throwing), SerializationException);
}

}  // namespace
}  // namespace dataset
