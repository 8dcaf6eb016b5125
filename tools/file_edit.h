// Files of the quillomar tool: reading input whole, replacing a file atomically, and the advisory
// lock that serialises edits of one file.
//
//   std::string text = quillomar_tool::ReadInput("clients.xml", quillomar_tool::MaxLoadBytes());   // "-": stdin
//   quillomar_tool::EditFile("clients.xml", [](const std::string& old) { return Changed(old); });  // lock, replace
//   quillomar_tool::WriteOutput("clients.qrec", bytes);                    // "-": stdout
//
// An edit takes an exclusive flock on "FILE.lock" beside the file (made when missing, owned like the
// file, and left in place, since removing it would race with the next editor), then one on FILE itself
// (which nobody deletes by mistake, so that two edits never overlap even when FILE.lock is deleted
// while held; an editor that waited for a file replaced meanwhile locks the new one), reads the file,
// computes the new content, writes it to a temporary file ".FILE.tmp.PID.XXXXXX" in the same folder,
// fsyncs it, renames it over the file and fsyncs the folder. The new file keeps the owner, group and
// permission bits of the old one. A temporary file is removed when the edit fails or is stopped by
// SIGINT, SIGTERM or SIGHUP; those left by editors that died otherwise (kill -9, a crash) are removed
// by the next edit of the same file.
// Readers therefore always see either the old or the new file, two edits that run at once both land
// (one after the other), and an edit whose change function throws leaves the file as it was, byte for
// byte. A symbolic link is followed: the file it names is replaced, with its permission bits kept.
//
// MappedInput maps a regular file for reading without copying it (other inputs are read whole).
//
// Errors are DataError naming the file and the system's reason; UsageError where "-" is not allowed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace quillomar_tool {

// The largest input the tool loads into a data set: what this machine's memory can hold while the data
// set is built from it (about kLoadBytesPerInputByte bytes of memory per byte of XML). A stream with
// no end (a character device such as /dev/zero) is cut off here too.
size_t MaxLoadBytes();
inline constexpr size_t kLoadBytesPerInputByte = 10;
// The reason a file above MaxLoadBytes is refused, for messages.
std::string LoadLimitReason();

// How long an edit waits for another edit of the same file before giving up. Default 30 s.
inline constexpr std::chrono::seconds kLockWait{30};

// The whole content of path ("-": standard input). DataError when it cannot be opened or read, when
// it is a folder, or when it holds more than max_bytes. A pipe with no writer reads as empty.
// Shows progress on a terminal for large files.
std::string ReadInput(const std::string& path, size_t max_bytes);

// The content of path ("-": standard input) for reading: a regular file is mapped into memory, any
// other input read whole (at most max_bytes). Errors as ReadInput.
class MappedInput {
 public:
  MappedInput(const std::string& path, size_t max_bytes);
  ~MappedInput();
  MappedInput(const MappedInput&) = delete;
  MappedInput& operator=(const MappedInput&) = delete;
  std::string_view bytes() const noexcept { return bytes_; }

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  std::string copy_;
  std::string_view bytes_;
};

// Writes bytes to path, replacing it atomically as described above ("-": standard output, written
// directly). DataError when the folder cannot take the temporary file or a write fails.
void WriteOutput(const std::string& path, std::string_view bytes);

// Replaces the file at path (which need not exist) with bytes atomically: temporary file beside it,
// fsync, rename, fsync of the folder. Keeps the owner, group and permission bits of an existing file
// (the owner only where the process may give files away, as root may); a new file gets 0666 less the
// umask. The temporary file is removed on failure and on SIGINT, SIGTERM and SIGHUP.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes);
// The same with the new content given in pieces, written one after the other.
void ReplaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces);

// Removes the temporary files ".NAME.tmp.PID.*" beside path whose process PID is gone. Called by an
// edit while it holds the lock, so no live editor of the same file loses its temporary file.
void RemoveStaleTemporaries(const std::filesystem::path& path);

// An exclusive advisory lock (flock) on the file at path, held for the object's life. Waits up to
// wait for another holder, then throws BusyError naming the holder's process when /proc/locks tells
// it. With create, a missing file is made (a lock file), with the owner and group of owner_of (when
// given and the process may). After locking, the file must still be the one at its path (same
// device and inode); when it was deleted or replaced meanwhile, the lock is taken again on the file
// now there. Not copyable.
class FileLock {
 public:
  FileLock(const std::filesystem::path& path, bool create, std::chrono::steady_clock::time_point deadline,
           std::chrono::seconds wait, const struct stat* owner_of = nullptr);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Runs one edit of an existing file: lock, read, change(old content) -> new content, replace. When
// change throws, the file is not touched and the error propagates. When the new content equals the
// old, nothing is written. UsageError for "-"; DataError when the file does not exist, is not a
// regular file, has no write permission bit, or cannot be read or replaced; BusyError when another
// edit holds the lock for longer than wait.
void EditFile(const std::string& path, const std::function<std::string(const std::string&)>& change,
              std::chrono::seconds wait = kLockWait);

// The same edit with the new content given as pieces (parts of the old content, or of owned, which
// the change may fill), so that a large file changed in one place is not copied in memory. An empty
// result leaves the file as it is.
using EditChange = std::function<std::vector<std::string_view>(std::string_view old, std::string& owned)>;
void EditFilePieces(const std::string& path, const EditChange& change, std::chrono::seconds wait = kLockWait);

}  // namespace quillomar_tool
