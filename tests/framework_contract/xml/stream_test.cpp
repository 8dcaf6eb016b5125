// Tests of the byte streams and the string reader that feed the XML reader and writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/file_stream.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/ostream_adapter.h>
#include <quillomar/framework_contract/xml/string_reader.h>

namespace dataset {
namespace {

TEST(MemoryStreamTest, WritesAtThePositionAndGrows) {
  MemoryStream ms;
  ms.Write("hello");
  ms.set_Position(1);
  ms.Write("EL");  // overwrites inside
  EXPECT_EQ(ms.View(), "hELlo");
  ms.set_Position(7);
  ms.Write("!");  // past the end: the gap is zero-filled
  EXPECT_EQ(ms.View(), std::string_view("hELlo\0\0!", 8));
  EXPECT_EQ(ms.get_Length(), 8);
  EXPECT_EQ(ms.get_Position(), 8);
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
  EXPECT_EQ(ms.ReadByte(), -1);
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
  EXPECT_THROW(StringReader{String()}, ArgumentNullException);
}

}  // namespace
}  // namespace dataset
