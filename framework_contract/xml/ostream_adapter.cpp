// OStreamAdapter: forwards writes to a std::ostream.
#include <quillomar/framework_contract/xml/ostream_adapter.h>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

// Passes bytes on to a borrowed std::ostream and counts them, the count serving as both position
// and length. Stream state is checked after each write or flush, so a failure already set also
// throws.
size_t OStreamAdapter::Read(void*, size_t) { throw InvalidOperationException("the output stream cannot be read"); }

void OStreamAdapter::Write(const void* data, size_t count) {
  if (count == 0) return;
  out_->write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
  if (!*out_)
    throw InvalidOperationException("writing " + std::to_string(count) + " bytes to the output stream failed");
  // Reached only after success, so a failed write leaves the count unchanged.
  written_ += static_cast<int64_t>(count);
}

void OStreamAdapter::set_Position(int64_t) { throw InvalidOperationException("the output stream cannot seek"); }

void OStreamAdapter::Flush() {
  out_->flush();
  if (!*out_) throw InvalidOperationException("flushing the output stream failed");
}

}  // namespace dataset
