// FileStream: buffered C file I/O behind the Stream interface.
#include <quillomar/framework_contract/xml/file_stream.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {
namespace {
// ": <the operating system's reason>" for an errno value, or nothing when there is none.
std::string Reason(int error) { return error == 0 ? std::string() : std::string(": ") + std::strerror(error); }
}  // namespace

FileStream::FileStream(const std::filesystem::path& path, FileMode mode) : path_(path), mode_(mode) {
  // Cleared first so that a failure that sets no errno adds no stale reason to the message.
  errno = 0;
  // "wb" creates the file or empties an existing one; binary mode keeps the bytes untranslated.
  file_ = std::fopen(path.c_str(), mode == FileMode::Open ? "rb" : "wb");
  if (!file_)
    throw ArgumentException(std::string(mode == FileMode::Open ? "cannot open file '" : "cannot create file '") +
                            path.string() + "'" + Reason(errno));
}

// An error from this last fclose, which writes out buffered bytes, is dropped here; call Close
// first to have it reported.
FileStream::~FileStream() {
  if (file_) std::fclose(file_);
}

// Every operation except Close gets the file through here, so using a closed stream throws instead
// of passing null to the C library.
std::FILE* FileStream::Handle() const {
  if (!file_) throw InvalidOperationException("file '" + path_.string() + "' is closed");
  return file_;
}

size_t FileStream::Read(void* buffer, size_t count) {
  std::FILE* f = Handle();
  if (mode_ != FileMode::Open) throw InvalidOperationException("file '" + path_.string() + "' is open for writing");
  size_t n = std::fread(buffer, 1, count, f);
  // A short count means either end of file or an error, and ferror tells them apart. With 10 bytes
  // left, a request for 64 returns 10 and the next returns 0.
  if (n < count && std::ferror(f))
    throw InvalidOperationException("reading file '" + path_.string() + "' failed" + Reason(errno));
  return n;
}

void FileStream::Write(const void* data, size_t count) {
  std::FILE* f = Handle();
  if (mode_ != FileMode::Create) throw InvalidOperationException("file '" + path_.string() + "' is open for reading");
  // Success may only mean that the bytes reached the C buffer; a full disk can first show up in
  // Flush or Close.
  if (count != 0 && std::fwrite(data, 1, count, f) != count)
    throw InvalidOperationException("writing file '" + path_.string() + "' failed" + Reason(errno));
}

int64_t FileStream::get_Position() const {
  long p = std::ftell(Handle());
  if (p < 0) throw InvalidOperationException("file '" + path_.string() + "' has no position");
  return p;
}

void FileStream::set_Position(int64_t position) {
  if (position < 0) throw ArgumentOutOfRangeException("stream position " + std::to_string(position) + " is negative");
  if (std::fseek(Handle(), static_cast<long>(position), SEEK_SET) != 0)
    throw InvalidOperationException("seeking in file '" + path_.string() + "' failed");
}

// Measures by seeking to the end and back. The seek writes out buffered output first, so the
// length includes bytes written but not yet flushed.
int64_t FileStream::get_Length() const {
  std::FILE* f = Handle();
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
    throw InvalidOperationException("file '" + path_.string() + "' has no length");
  long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return end;
}

void FileStream::Flush() {
  if (std::fflush(Handle()) != 0) throw InvalidOperationException("flushing file '" + path_.string() + "' failed" + Reason(errno));
}

void FileStream::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  // Cleared before fclose, which ends the stream even when it fails, so that neither the
  // destructor nor a second Close closes it again after the throw.
  file_ = nullptr;
  if (std::fclose(f) != 0) throw InvalidOperationException("closing file '" + path_.string() + "' failed" + Reason(errno));
}

}  // namespace dataset
