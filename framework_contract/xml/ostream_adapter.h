// OStreamAdapter: a write-only Stream over a std::ostream.
//
//   std::ofstream file("clients.xml", std::ios::binary);
//   dataset::OStreamAdapter out(file);
//   out.Write("<a/>");
//
// Borrows the std::ostream, which must outlive the adapter. get_Position and get_Length give the
// number of bytes written through this adapter. Reading and seeking throw InvalidOperationException;
// a failed write on the std::ostream throws InvalidOperationException. Not thread-safe.
#pragma once

#include <ostream>

#include <quillomar/framework_contract/xml/stream.h>

namespace dataset {

class OStreamAdapter final : public Stream {
 public:
  explicit OStreamAdapter(std::ostream& out) : out_(&out) {}

  bool CanRead() const noexcept override { return false; }
  bool CanWrite() const noexcept override { return true; }
  bool CanSeek() const noexcept override { return false; }

  using Stream::Write;
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* data, size_t count) override;
  int64_t get_Position() const override { return written_; }
  void set_Position(int64_t position) override;
  int64_t get_Length() const override { return written_; }
  void Flush() override;

 private:
  std::ostream* out_;
  int64_t written_ = 0;
};

}  // namespace dataset
