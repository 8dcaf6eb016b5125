// Tests of the byte streams and the string reader that feed the XML reader and writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/file_stream.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/ostream_adapter.h>
#include <quillomar/framework_contract/xml/string_reader.h>

namespace dataset {
namespace {

// Each test drives one stream or reader through a short run of calls and checks the bytes,
// Position and length that result. The stream classes share one model: a Position that reads and
// writes move on, and that can be set by hand where the stream allows it. ShareToEnd hands out the
// bytes from Position to the end as a SharedBytes, which has to stay as it was lent whatever its
// stream does next. The file tests write real files in the temporary directory and remove them
// again.
TEST(MemoryStreamTest, WritesAtThePositionAndGrows) {
  MemoryStream ms;
  ms.Write("hello");
  ms.set_Position(1);
  ms.Write("EL");  // overwrites inside
  EXPECT_EQ(ms.View(), "hELlo");
  ms.set_Position(7);
  ms.Write("!");  // past the end: the gap is zero-filled
  // Position 7 lies two past the five bytes held, so bytes 5 and 6 become zero and '!' lands at 7,
  // which makes 8 in all. The length is given because the literal holds NULs; without it the view
  // would stop after "hELlo".
  EXPECT_EQ(ms.View(), std::string_view("hELlo\0\0!", 8));
  EXPECT_EQ(ms.get_Length(), 8);
  EXPECT_EQ(ms.get_Position(), 8);
  // Cutting below Position pulls it back to the new end, here from 8 to 3.
  ms.SetLength(3);
  EXPECT_EQ(ms.get_Position(), 3);
  EXPECT_EQ(ms.ToArray(), (std::vector<uint8_t>{'h', 'E', 'L'}));
  EXPECT_EQ(ms.GetBuffer().size(), 3u);
  EXPECT_THROW(ms.set_Position(-1), ArgumentOutOfRangeException);
  EXPECT_THROW(ms.SetLength(-1), ArgumentOutOfRangeException);
}

TEST(MemoryStreamTest, ReadsFromThePosition) {
  MemoryStream ms(std::string_view("abcdef"));
  char buf[4];
  EXPECT_EQ(ms.Read(buf, 4), 4u);
  EXPECT_EQ(std::string_view(buf, 4), "abcd");
  EXPECT_EQ(ms.ReadByte(), 'e');
  EXPECT_EQ(ms.Seek(-3, SeekOrigin::End), 3);
  EXPECT_EQ(ms.ReadToEnd(), "def");
  EXPECT_EQ(ms.Read(buf, 4), 0u);
  // At the end Read answers 0 but ReadByte answers -1, because 0 is a valid byte value.
  EXPECT_EQ(ms.ReadByte(), -1);
}

TEST(MemoryStreamTest, SharesTheRestWithoutACopy) {
  std::string bytes = "head:" + std::string(200, 'x');  // longer than any short-string buffer
  const char* at = bytes.data();
  // Moving a heap-held string hands over its buffer, so `at` stays valid and equal addresses show
  // that nothing was copied.
  MemoryStream ms(std::move(bytes));
  EXPECT_EQ(ms.View().data(), at);
  ms.set_Position(5);
  SharedBytes rest = ms.ShareToEnd();
  EXPECT_EQ(rest.bytes.data(), at + 5);
  EXPECT_EQ(rest.bytes, std::string(200, 'x'));
  EXPECT_EQ(ms.get_Position(), 205);
  EXPECT_EQ(ms.ReadToEnd(), "");

  // At or past the end: nothing, and Position stays where it is, as ReadToEnd leaves it.
  ms.set_Position(300);
  EXPECT_TRUE(ms.ShareToEnd().bytes.empty());
  EXPECT_EQ(ms.get_Position(), 300);
  MemoryStream empty;
  EXPECT_TRUE(empty.ShareToEnd().bytes.empty());
}

// Each change, made while a share is held, changes the stream as it changes a stream that lent
// nothing, and leaves the share as it was lent; the share also outlives the stream.
TEST(MemoryStreamTest, ChangesWhileSharedCopyFirst) {
  struct Case {
    const char* what;
    int64_t position;  // before the change
    void (*change)(MemoryStream&);
  };
  // The text is 8 bytes long, so position 8 is its end and position 10 leaves a gap of two.
  const std::vector<Case> cases = {
      {"overwrite inside", 2, [](MemoryStream& m) { m.Write("XY"); }},
      {"append at the end", 8, [](MemoryStream& m) { m.Write("++"); }},
      {"write past the end", 10, [](MemoryStream& m) { m.Write("!"); }},
      {"one byte", 0, [](MemoryStream& m) { m.WriteByte('#'); }},
      {"truncate", 0, [](MemoryStream& m) { m.SetLength(3); }},
      {"zero-extend", 0, [](MemoryStream& m) { m.SetLength(12); }},
      {"empty", 0, [](MemoryStream& m) { m.SetLength(0); }},
  };
  const std::string original = "<a>1</a>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream alone(std::string_view{original});
    alone.set_Position(c.position);
    c.change(alone);

    // Declared outside the block so that it can still be checked once `lent` is destroyed.
    SharedBytes share;
    {
      MemoryStream lent(std::string_view{original});
      lent.set_Position(1);
      share = lent.ShareToEnd();
      // ShareToEnd left Position at the end, so it is set again to start the change from the same
      // place as in `alone`.
      lent.set_Position(c.position);
      c.change(lent);
      EXPECT_EQ(lent.View(), alone.View());
      EXPECT_EQ(lent.get_Position(), alone.get_Position());
      EXPECT_EQ(share.bytes, "a>1</a>");
      // A second change, with the share still held, writes in the stream's own copy.
      lent.set_Position(0);
      lent.Write("?");
      EXPECT_EQ(lent.View().substr(0, 1), "?");
    }
    EXPECT_EQ(share.bytes, "a>1</a>");
  }
}

TEST(FileStreamTest, SharesACopyOfTheRest) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "stream_test_share.bin";
  {
    FileStream out(path, FileMode::Create);
    out.Write("0123456789");
  }
  SharedBytes rest;
  {
    FileStream in(path, FileMode::Open);
    in.set_Position(6);
    rest = in.ShareToEnd();
    EXPECT_EQ(in.get_Position(), 10);
  }
  // The file is closed and gone before the comparison, so the share has to hold its own bytes.
  std::filesystem::remove(path);
  EXPECT_EQ(rest.bytes, "6789");
}

TEST(OStreamAdapterTest, WritesOnlyAndCounts) {
  std::ostringstream os;
  OStreamAdapter out(os);
  out.Write("abc");
  EXPECT_EQ(os.str(), "abc");
  EXPECT_EQ(out.get_Position(), 3);
  char c;
  EXPECT_THROW(out.Read(&c, 1), InvalidOperationException);
  EXPECT_THROW(out.set_Position(0), InvalidOperationException);
}

TEST(FileStreamTest, WritesThenReadsAFile) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "stream_test_file.bin";
  {
    // The block closes the writer before the same file is opened for reading.
    FileStream out(path, FileMode::Create);
    out.Write("0123456789");
    char c;
    EXPECT_THROW(out.Read(&c, 1), InvalidOperationException);
  }
  FileStream in(path, FileMode::Open);
  EXPECT_EQ(in.get_Length(), 10);
  in.set_Position(4);
  EXPECT_EQ(in.ReadToEnd(), "456789");
  EXPECT_THROW(in.Write("x"), InvalidOperationException);
  in.Close();
  EXPECT_THROW(in.get_Position(), InvalidOperationException);
  std::filesystem::remove(path);
  EXPECT_THROW(FileStream(path, FileMode::Open), ArgumentException);
}

TEST(StringReaderTest, ReadsBytesThenTheRest) {
  StringReader r("ab\xC3\xA9");
  EXPECT_EQ(r.Peek(), 'a');
  EXPECT_EQ(r.Read(), 'a');
  EXPECT_EQ(r.ReadToEnd(), "b\xC3\xA9");
  EXPECT_EQ(r.Read(), -1);
  EXPECT_EQ(r.ReadToEnd(), "");
  // A default String is null, which is refused. The braces keep this an expression; with
  // parentheses it would parse as the declaration of a function named String.
  EXPECT_THROW(StringReader{String()}, ArgumentNullException);
}

}  // namespace
}  // namespace dataset
