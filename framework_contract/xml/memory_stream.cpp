// MemoryStream: reads and writes at a position in a counted std::string buffer, copied on write
// while a share of it is lent.
#include <quillomar/framework_contract/xml/memory_stream.h>

#include <algorithm>
#include <cstring>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

// Keeps the bytes in a reference-counted string with one position shared by reads and writes.
// Reading changes only the position, while code that changes bytes first goes through Mutable,
// which swaps in a private copy if another holder still counts on the buffer. The position may lie
// past the end: reads then find nothing, and a write fills the gap first.
MemoryStream::MemoryStream(std::string_view bytes) : data_(std::make_shared<std::string>(bytes)) {}

MemoryStream::MemoryStream(std::span<const uint8_t> bytes)
    : data_(std::make_shared<std::string>(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}

MemoryStream::MemoryStream(std::string&& bytes) : data_(std::make_shared<std::string>(std::move(bytes))) {}

std::string& MemoryStream::Mutable(size_t keep) {
  // The old buffer stays with its other holders. SetLength passes its new length as keep, so
  // cutting 10 shared bytes to 3 copies only 3.
  if (data_.use_count() > 1) data_ = std::make_shared<std::string>(std::string_view(*data_).substr(0, keep));
  return *data_;
}

size_t MemoryStream::Read(void* buffer, size_t count) {
  const std::string& data = *data_;
  if (position_ >= data.size()) return 0;
  size_t n = std::min(count, data.size() - position_);
  std::memcpy(buffer, data.data() + position_, n);
  position_ += n;
  return n;
}

void MemoryStream::Write(const void* data, size_t count) {
  // Leaving here means an empty write neither copies a shared buffer nor fills a gap.
  if (count == 0) return;
  std::string& d = Mutable();
  const char* bytes = static_cast<const char*>(data);
  if (position_ == d.size()) {
    d.append(bytes, count);
  } else {
    if (position_ > d.size()) d.resize(position_, '\0');
    // Only bytes that exist can be replaced; the rest extends the string. With 4 bytes and
    // position 3, writing 3 bytes replaces 1 and leaves a length of 6.
    size_t overlap = std::min(count, d.size() - position_);
    d.replace(position_, overlap, bytes, count);
  }
  position_ += count;
}

int MemoryStream::ReadByte() {
  if (position_ >= data_->size()) return -1;
  return static_cast<unsigned char>((*data_)[position_++]);
}

void MemoryStream::WriteByte(uint8_t value) { Write(&value, 1); }

void MemoryStream::set_Position(int64_t position) {
  if (position < 0) throw ArgumentOutOfRangeException("stream position " + std::to_string(position) + " is negative");
  position_ = static_cast<size_t>(position);
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? get_Position() : get_Length();
  // From End, offset -2 on 10 bytes gives position 8; set_Position rejects a negative result.
  set_Position(base + offset);
  return get_Position();
}

void MemoryStream::SetLength(int64_t length) {
  if (length < 0) throw ArgumentOutOfRangeException("stream length " + std::to_string(length) + " is negative");
  std::string& d = Mutable(static_cast<size_t>(length));
  d.resize(static_cast<size_t>(length), '\0');
  position_ = std::min(position_, d.size());
}

std::vector<uint8_t> MemoryStream::ToArray() const { return std::vector<uint8_t>(data_->begin(), data_->end()); }

std::span<const uint8_t> MemoryStream::GetBuffer() const noexcept {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data_->data()), data_->size());
}

std::string MemoryStream::ReadToEnd() {
  const std::string& data = *data_;
  // substr throws for a start beyond the size, hence the test.
  std::string out = position_ < data.size() ? data.substr(position_) : std::string();
  position_ = std::max(position_, data.size());
  return out;
}

SharedBytes MemoryStream::ShareToEnd() {
  const std::string& data = *data_;
  std::string_view rest = std::string_view(data).substr(std::min(position_, data.size()));
  position_ = std::max(position_, data.size());
  // The view points into the buffer, so data_ travels with it to keep that buffer alive.
  return SharedBytes{data_, rest};
}

}  // namespace dataset
