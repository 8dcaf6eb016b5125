// Stream: the abstract byte stream the XML reader reads from and the XML writer writes to.
//
//   dataset::MemoryStream ms;                 // a concrete Stream
//   ms.Write("abc");                          // at Position, which then moves on
//   ms.set_Position(0);
//   std::string all = ms.ReadToEnd();         // "abc"
//   ms.set_Position(1);
//   dataset::SharedBytes rest = ms.ShareToEnd();  // rest.bytes == "bc", kept alive by rest.owner
//
// Concrete streams: MemoryStream (growable buffer), FileStream (a file), OStreamAdapter (writes to a
// std::ostream). A stream is a reference object: not copyable, owned by whoever made it; readers and
// writers built over a stream borrow it. Not thread-safe.
// An operation a stream does not support (reading a write-only stream, seeking one that cannot
// seek) throws InvalidOperationException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dataset {

enum class SeekOrigin { Begin, Current, End };

// Bytes that stay valid and unchanged while owner is held, whatever happens to the stream they came
// from (it may be written to or destroyed).
struct SharedBytes {
  std::shared_ptr<const void> owner;
  std::string_view bytes;
};

class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream();

  virtual bool CanRead() const noexcept = 0;
  virtual bool CanWrite() const noexcept = 0;
  virtual bool CanSeek() const noexcept = 0;

  // Reads up to count bytes at Position into buffer and advances Position. Returns the number of
  // bytes read; 0 at the end of the stream.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes at Position (growing the stream as needed) and advances Position.
  virtual void Write(const void* data, size_t count) = 0;
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

  // The current byte offset.
  virtual int64_t get_Position() const = 0;
  // Throws ArgumentOutOfRangeException for a negative position.
  virtual void set_Position(int64_t position) = 0;
  // The number of bytes in the stream.
  virtual int64_t get_Length() const = 0;
  // Pushes buffered bytes to the underlying device; a no-op for memory.
  virtual void Flush() = 0;

  // Reads everything from Position to the end and returns it (Position is then at the end).
  virtual std::string ReadToEnd();
  // The same bytes as ReadToEnd, and Position moves the same way, but as a counted share. A stream
  // that holds its bytes in memory lends them without a copy; by default they are read into a new
  // buffer.
  virtual SharedBytes ShareToEnd();
};

}  // namespace dataset
