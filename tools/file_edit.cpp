// Reading input, atomic replacement and the edit lock.
#include "file_edit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "arguments.h"
#include "progress.h"
#include "table_printer.h"

namespace quillomar_tool {
namespace fs = std::filesystem;
namespace {

constexpr size_t kChunk = size_t{1} << 20;

std::string Shown(const std::string& path) { return path == "-" ? "standard input" : Printable(path); }

// "PATH: what: reason", the form every message of this file has.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw DataError(Shown(path) + ": " + what + ": " + std::strerror(err));
}

// Closes a descriptor on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  Progress progress("writing " + Printable(path), bytes.size());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min(kChunk, bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path, errno);
    }
    done += static_cast<size_t>(n);
    progress.Update(done);
  }
}

// The file an edit replaces: path with symbolic links resolved (the link stays, its target changes).
fs::path ResolvedTarget(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path target = fs::canonical(path, ec);
    if (ec) throw DataError(Printable(path.string()) + ": cannot follow the link: " + ec.message());
    return target;
  }
  return path;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::string ReadInput(const std::string& path, size_t max_bytes) {
  Fd owned;
  int fd = STDIN_FILENO;
  if (path != "-") {
    // O_NONBLOCK so that opening a pipe with no writer does not wait; reads then block as usual.
    owned.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (owned.fd < 0) Fail("cannot open", path, errno);
    fd = owned.fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail("cannot read", path, errno);
  if (S_ISDIR(st.st_mode)) throw DataError(Shown(path) + ": a folder, not a file");
  const bool regular = S_ISREG(st.st_mode);
  if (regular && static_cast<uint64_t>(st.st_size) > max_bytes)
    throw DataError(Shown(path) + ": larger than the " + std::to_string(max_bytes >> 20) + " MiB the tool reads");

  std::string out;
  if (regular) out.reserve(static_cast<size_t>(st.st_size));
  Progress progress("reading " + Shown(path), regular ? static_cast<uint64_t>(st.st_size) : 0);
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", path, errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes)
      throw DataError(Shown(path) + ": more than the " + std::to_string(max_bytes >> 20) + " MiB the tool reads");
    out.append(buffer.data(), static_cast<size_t>(n));
    progress.Update(out.size());
  }
  return out;
}

void WriteOutput(const std::string& path, std::string_view bytes) {
  if (path == "-") {
    WriteAll(STDOUT_FILENO, bytes, "standard output");
    return;
  }
  ReplaceFile(ResolvedTarget(path), bytes);
}

void ReplaceFile(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat st {};
  mode_t mode = 0666 & ~CurrentUmask();
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw DataError(Printable(path.string()) + ": not a regular file");
    mode = st.st_mode & 07777;
  }

  std::string temp_name = ".";  // appended: "." + a temporary string draws a false -Wrestrict from g++ 12 -O3
  temp_name += path.filename().string();
  temp_name += ".tmp.XXXXXX";
  std::string temp = (folder / temp_name).string();
  Fd file;
  file.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (file.fd < 0) Fail("cannot make a temporary file in this folder", folder.string(), errno);
  try {
    if (::fchmod(file.fd, mode) != 0) Fail("cannot set the permissions", temp, errno);
    WriteAll(file.fd, bytes, path.string());
    if (::fsync(file.fd) != 0) Fail("cannot flush to disk", temp, errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) Fail("cannot write", temp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot replace the file", path.string(), errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) ::fsync(dir.fd);  // the rename is durable once the folder is flushed
}

FileLock::FileLock(const fs::path& target, std::chrono::seconds wait) {
  const std::string lock_path = target.string() + ".lock";
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) Fail("cannot open the lock file", lock_path, errno);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd_);
      Fail("cannot lock", lock_path, err);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      throw DataError(Printable(target.string()) + ": being changed by another process (" + Printable(lock_path) +
                      " stayed locked for " + std::to_string(wait.count()) + " s)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

void EditFile(const std::string& path, const std::function<std::string(const std::string&)>& change) {
  if (path == "-") throw UsageError("a file to change must be named: '-' (standard input) cannot be replaced");
  const fs::path target = ResolvedTarget(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) Fail("cannot open", path, errno);
  FileLock lock(target);
  const std::string old = ReadInput(target.string(), kMaxInputBytes);
  const std::string updated = change(old);
  if (updated != old) ReplaceFile(target, updated);
}

}  // namespace quillomar_tool
