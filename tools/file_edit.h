// Files of the quillomar tool: reading input whole, replacing a file atomically, and the advisory
// lock that serialises edits of one file.
//
//   std::string text = quillomar_tool::ReadInput("clients.xml", quillomar_tool::kMaxInputBytes);   // "-": stdin
//   quillomar_tool::EditFile("clients.xml", [](const std::string& old) { return Changed(old); });
//   quillomar_tool::WriteOutput("clients.qrec", bytes);                    // "-": stdout
//
// An edit takes an exclusive flock on "FILE.lock" beside the file (made when missing and left in place,
// since removing it would race with the next editor), reads the file, computes the new content, writes
// it to a temporary file in the same folder, fsyncs it, renames it over the file and fsyncs the folder.
// Readers therefore always see either the old or the new file, two edits that run at once both land
// (one after the other), and an edit whose change function throws leaves the file as it was, byte for
// byte. A symbolic link is followed: the file it names is replaced, with its permission bits kept.
//
// Errors are DataError naming the file and the system's reason; UsageError where "-" is not allowed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quillomar_tool {

// The largest input the tool reads: 1 GiB (a character device such as /dev/zero is cut off here).
inline constexpr size_t kMaxInputBytes = size_t{1} << 30;

// How long an edit waits for another edit of the same file before giving up. Default 30 s.
inline constexpr std::chrono::seconds kLockWait{30};

// The whole content of path ("-": standard input). DataError when it cannot be opened or read, when
// it is a folder, or when it holds more than max_bytes. A pipe with no writer reads as empty.
// Shows progress on a terminal for large files.
std::string ReadInput(const std::string& path, size_t max_bytes);

// Writes bytes to path, replacing it atomically as described above ("-": standard output, written
// directly). DataError when the folder cannot take the temporary file or a write fails.
void WriteOutput(const std::string& path, std::string_view bytes);

// Replaces the file at path (which need not exist) with bytes atomically: temporary file beside it,
// fsync, rename, fsync of the folder. Keeps the permission bits of an existing file; a new file gets
// 0666 less the umask. The temporary file is removed on failure.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

// An exclusive advisory lock (flock) on "<target>.lock", held for the object's life. Waits up to
// wait for another holder, then throws DataError. Not copyable.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& target, std::chrono::seconds wait = kLockWait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Runs one edit of an existing file: lock, read, change(old content) -> new content, replace. When
// change throws, the file is not touched and the error propagates. When the new content equals the
// old, nothing is written. UsageError for "-"; DataError when the file does not exist or cannot be
// read or replaced.
void EditFile(const std::string& path, const std::function<std::string(const std::string&)>& change);

}  // namespace quillomar_tool
