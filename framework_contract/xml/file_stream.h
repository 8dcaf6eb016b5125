// FileStream: a Stream over a file, opened for reading or created for writing.
//
//   dataset::FileStream out("clients.xml", dataset::FileMode::Create);
//   dataset::XmlTextWriter w(out);
//   ...
//   dataset::FileStream in("clients.xml", dataset::FileMode::Open);
//   dataset::XmlTextReader r(in);
//
// Owns the open file and closes it on destruction (or Close). Not thread-safe.
#pragma once

#include <cstdio>
#include <filesystem>

#include <quillomar/framework_contract/xml/stream.h>

namespace dataset {

// Open: an existing file, read-only. Create: a new or truncated file, write-only.
enum class FileMode { Open, Create };

class FileStream final : public Stream {
 public:
  // Throws ArgumentException naming the path and the operating system's reason (such as "No such
  // file or directory") when the file cannot be opened or created.
  FileStream(const std::filesystem::path& path, FileMode mode);
  ~FileStream() override;

  bool CanRead() const noexcept override { return file_ && mode_ == FileMode::Open; }
  bool CanWrite() const noexcept override { return file_ && mode_ == FileMode::Create; }
  bool CanSeek() const noexcept override { return file_ != nullptr; }

  using Stream::Write;
  // Reading a stream made with Create, writing one opened with Open, or any use after Close throws
  // InvalidOperationException; so does an I/O failure.
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* data, size_t count) override;
  int64_t get_Position() const override;
  void set_Position(int64_t position) override;
  int64_t get_Length() const override;
  void Flush() override;
  // Flushes and closes the file; later calls throw InvalidOperationException. Closing twice is fine.
  void Close();

 private:
  std::FILE* Handle() const;
  std::filesystem::path path_;
  FileMode mode_;
  std::FILE* file_ = nullptr;
};

}  // namespace dataset
