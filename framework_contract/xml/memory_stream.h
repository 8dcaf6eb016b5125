// MemoryStream: a growable in-memory byte stream.
//
//   dataset::MemoryStream ms;
//   dataset::XmlTextWriter w(ms);             // the writer appends at ms's Position
//   ...
//   std::string_view xml = ms.View();         // all bytes written so far
//   ms.set_Position(0);
//   dataset::XmlTextReader r(ms);             // the reader takes the bytes from Position on
//
// Owns its bytes, in a counted buffer that ShareToEnd lends (an XmlTextReader over the stream keeps
// such a share instead of a copy). A Write or SetLength while a share is held first copies the bytes,
// so a share never changes and the stream behaves as if it had lent a copy. Writing at a Position
// inside the data overwrites; past the end, the gap is filled with zero bytes. Copying is disabled (a
// stream is a reference object). Not thread-safe; a share may be released on another thread, but
// before the stream's next Write or SetLength, synchronised as any use of the stream from two
// threads must be.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/xml/stream.h>

namespace dataset {

class MemoryStream final : public Stream {
 public:
  // An empty stream, Position 0.
  MemoryStream() = default;
  // A stream holding a copy of bytes, Position 0.
  explicit MemoryStream(std::string_view bytes);
  explicit MemoryStream(const char* bytes) : MemoryStream(std::string_view(bytes)) {}
  explicit MemoryStream(std::span<const uint8_t> bytes);
  // A stream holding bytes, taken without a copy, Position 0.
  explicit MemoryStream(std::string&& bytes);

  bool CanRead() const noexcept override { return true; }
  bool CanWrite() const noexcept override { return true; }
  bool CanSeek() const noexcept override { return true; }

  using Stream::Write;
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* data, size_t count) override;
  // The next byte at Position (and advances), or -1 at the end.
  int ReadByte();
  void WriteByte(uint8_t value);

  int64_t get_Position() const override { return static_cast<int64_t>(position_); }
  void set_Position(int64_t position) override;
  int64_t get_Length() const override { return static_cast<int64_t>(data_->size()); }
  // Moves Position relative to origin and returns it; throws ArgumentOutOfRangeException when the
  // result would be negative.
  int64_t Seek(int64_t offset, SeekOrigin origin);
  // Truncates or zero-extends the data; Position is clamped to the new length.
  void SetLength(int64_t length);
  void Flush() override {}

  // A copy of all bytes (independent of Position).
  std::vector<uint8_t> ToArray() const;
  // The bytes in place, exactly get_Length() of them; valid until the next Write or SetLength.
  std::span<const uint8_t> GetBuffer() const noexcept;
  // The same bytes as text; valid until the next Write or SetLength.
  std::string_view View() const noexcept { return *data_; }

  std::string ReadToEnd() override;
  // A share of the bytes from Position on, without a copy (Position then at the end).
  SharedBytes ShareToEnd() override;

 private:
  // The bytes, to be changed: when a share of them is held, first a copy of the first `keep` of them.
  std::string& Mutable(size_t keep = std::string::npos);

  std::shared_ptr<std::string> data_ = std::make_shared<std::string>();
  size_t position_ = 0;
};

}  // namespace dataset
