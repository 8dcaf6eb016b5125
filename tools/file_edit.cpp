// Reading input, atomic replacement and the edit lock.
#include "file_edit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "arguments.h"
#include "progress.h"
#include "table_printer.h"

namespace quillomar_tool {
namespace fs = std::filesystem;
namespace {

// 1 MiB, the most that one read or write call is asked to move. It also sets how often progress
// can be updated.
constexpr size_t kChunk = size_t{1} << 20;

std::string Shown(const std::string& path) { return path == "-" ? "standard input" : Printable(path); }

// "PATH: what: reason", the form every message of this file has.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  // The error number arrives by value, so building the message cannot disturb it.
  throw DataError(Shown(path) + ": " + what + ": " + std::strerror(err));
}

// Closes a descriptor on scope exit.
struct Fd {
  // -1 means that nothing is owned; storing it back hands the descriptor over to the caller.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A write may take fewer bytes than asked, so each pass goes on from done. 2.5 MiB needs at least
// three calls, of 1, 1 and 0.5 MiB; empty input makes none.
void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  Progress progress("writing " + Printable(path), bytes.size());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min(kChunk, bytes.size() - done));
    if (n < 0) {
      // Interrupted by a signal before any byte was written: the same piece is tried again.
      if (errno == EINTR) continue;
      Fail("cannot write", path, errno);
    }
    done += static_cast<size_t>(n);
    progress.Update(done);
  }
}

// The file an edit replaces: path with symbolic links resolved (the link stays, its target changes).
fs::path ResolvedTarget(const fs::path& path) {
  // symlink_status looks at the link itself, whereas status would look through it. A path that
  // does not exist is no link and is returned unchanged, so new files can be made; a link to
  // nothing makes canonical fail.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path target = fs::canonical(path, ec);
    if (ec) throw DataError(Printable(path.string()) + ": cannot follow the link: " + ec.message());
    return target;
  }
  return path;
}

// The temporary file being written, for the signal handler: a fixed buffer, since the handler may
// only call async-signal-safe functions (unlink, signal, raise).
char g_temp_path[4096];
std::atomic<bool> g_temp_active{false};

extern "C" void RemoveTempAndDie(int sig) {
  if (g_temp_active.load()) ::unlink(g_temp_path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Installs the handler for the life of the object and names the temporary file it removes.
class TempGuard {
 public:
  explicit TempGuard(const std::string& temp) {
    if (temp.size() < sizeof g_temp_path) {
      std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
      g_temp_active.store(true);
    }
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &old_[i]);
  }
  ~TempGuard() {
    for (size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
    g_temp_active.store(false);
  }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[3] {};
};

// The prefix of the temporary files of edits of path: ".NAME.tmp.".
std::string TempPrefix(const fs::path& path) { return "." + path.filename().string() + ".tmp."; }

// The process that holds a flock on the file with st's device and inode, from /proc/locks; 0 when
// the system does not tell.
long LockHolder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, pid, file;
    words >> number >> kind;
    if (kind == "->") words >> kind;  // a waiting lock
    words >> advisory >> mode >> pid >> file;
    if (kind == "FLOCK" && file == id) return std::strtol(pid.c_str(), nullptr, 10);
  }
  return 0;
}

// umask has no form that just reads, so the mask is set to 0 and put back at once.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

size_t MaxLoadBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return size_t{4} << 30;
  return static_cast<size_t>(pages) * static_cast<size_t>(page) / kLoadBytesPerInputByte;
}

std::string LoadLimitReason() {
  return "loading a client file takes about " + std::to_string(kLoadBytesPerInputByte) +
         " times its size in memory, and this machine has " +
         std::to_string(MaxLoadBytes() * kLoadBytesPerInputByte >> 20) + " MiB";
}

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
    throw DataError(Shown(path) + ": larger than the " + std::to_string(max_bytes >> 20) +
                    " MiB the tool can load (" + LoadLimitReason() + ")");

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
      throw DataError(Shown(path) + ": more than the " + std::to_string(max_bytes >> 20) +
                      " MiB the tool can load (" + LoadLimitReason() + ")");
    out.append(buffer.data(), static_cast<size_t>(n));
    progress.Update(out.size());
  }
  return out;
}

MappedInput::MappedInput(const std::string& path, size_t max_bytes) {
  if (path != "-") {
    Fd fd;
    fd.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd.fd >= 0 && ::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      size_ = static_cast<size_t>(st.st_size);
      map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.fd, 0);
      if (map_ != MAP_FAILED) {
        ::madvise(map_, size_, MADV_SEQUENTIAL);
        bytes_ = std::string_view(static_cast<const char*>(map_), size_);
        return;
      }
      map_ = nullptr;
    }
  }
  copy_ = ReadInput(path, max_bytes);
  bytes_ = copy_;
}

MappedInput::~MappedInput() {
  if (map_ != nullptr) ::munmap(map_, size_);
}

void WriteOutput(const std::string& path, std::string_view bytes) {
  if (path == "-") {
    WriteAll(STDOUT_FILENO, bytes, "standard output");
    return;
  }
  // Resolved first, because a rename onto a symbolic link would replace the link and not its
  // target.
  ReplaceFile(ResolvedTarget(path), bytes);
}

void ReplaceFile(const fs::path& path, std::string_view bytes) {
  const std::string_view pieces[1] = {bytes};
  ReplaceFile(path, std::span<const std::string_view>(pieces));
}

void ReplaceFile(const fs::path& path, std::span<const std::string_view> pieces) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat st {};
  mode_t mode = 0666 & ~CurrentUmask();
  const bool existing = ::stat(path.c_str(), &st) == 0;
  if (existing) {
    if (!S_ISREG(st.st_mode)) throw DataError(Printable(path.string()) + ": not a regular file");
    mode = st.st_mode & 07777;
  }

  std::string temp = (folder / (TempPrefix(path) + std::to_string(::getpid()) + ".XXXXXX")).string();
  Fd file;
  std::optional<TempGuard> guard;
  {
    // Signals are blocked from making the file until the guard knows its name.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    file.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    const int err = errno;
    if (file.fd < 0) {
      ::sigprocmask(SIG_SETMASK, &old, nullptr);
      Fail("cannot make a temporary file in this folder", folder.string(), err);
    }
    guard.emplace(temp);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  try {
    // The owner first: changing it may clear the set-user-ID and set-group-ID bits that fchmod sets.
    if (existing && ::fchown(file.fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
      Fail("cannot keep the owner", temp, errno);
    if (::fchmod(file.fd, mode) != 0) Fail("cannot set the permissions", temp, errno);
    for (std::string_view bytes : pieces) WriteAll(file.fd, bytes, path.string());
    if (::fsync(file.fd) != 0) Fail("cannot flush to disk", temp, errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) Fail("cannot write", temp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot replace the file", path.string(), errno);
  } catch (...) {
    g_temp_active.store(false);
    ::unlink(temp.c_str());
    throw;
  }
  g_temp_active.store(false);
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) ::fsync(dir.fd);  // the rename is durable once the folder is flushed
}

void RemoveStaleTemporaries(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string prefix = TempPrefix(path);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string_view rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos) continue;
    long pid = 0;
    bool digits = true;
    for (char c : rest.substr(0, dot)) {
      if (c < '0' || c > '9' || pid > 1'000'000'000) digits = false;
      else pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

FileLock::FileLock(const fs::path& path, bool create, std::chrono::steady_clock::time_point deadline,
                   std::chrono::seconds wait, const struct stat* owner_of) {
  const std::string lock_path = path.string();
  for (;;) {
    fd_ = create ? ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1;
    if (fd_ >= 0) {
      // A new lock file belongs to the data file's owner, so that a root edit does not lock the owner
      // out; its permission bits follow the data file's read and write bits.
      if (owner_of != nullptr) {
        if (::fchown(fd_, owner_of->st_uid, owner_of->st_gid) != 0 && errno != EPERM)
          Fail("cannot give the lock file its owner", lock_path, errno);
        ::fchmod(fd_, (owner_of->st_mode & 0666) | 0600);
      }
    } else if (!create || errno == EEXIST) {
      fd_ = ::open(lock_path.c_str(), (create ? O_RDWR : O_RDONLY) | O_CLOEXEC);
      if (fd_ < 0 && errno == ENOENT && create) continue;  // deleted just now: make it again
    }
    if (fd_ < 0) Fail(create ? "cannot open the lock file" : "cannot open", lock_path, errno);
    bool locked = false;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      const int err = errno;
      if (err != EWOULDBLOCK && err != EINTR) {
        ::close(fd_);
        fd_ = -1;
        Fail("cannot lock", lock_path, err);
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!locked) {
      struct stat held {};
      const long holder = ::fstat(fd_, &held) == 0 ? LockHolder(held) : 0;
      ::close(fd_);
      fd_ = -1;
      throw BusyError(Printable(lock_path) + ": busy, try again: another edit" +
                      (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                      " has held its lock for " + std::to_string(wait.count()) +
                      " s; wait longer with --wait SECONDS, or stop that process if it hangs" +
                      " (deleting the lock file does not help)");
    }
    // The lock counts only if the file locked is still the one at the path: one deleted or replaced
    // meanwhile would leave this editor and the next one each holding a lock on a different file.
    struct stat mine {}, now {};
    if (::fstat(fd_, &mine) == 0 && ::stat(lock_path.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
        mine.st_ino == now.st_ino)
      return;
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (!create && ::access(lock_path.c_str(), F_OK) != 0) Fail("cannot open", lock_path, err);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

void EditFile(const std::string& path, const std::function<std::string(const std::string&)>& change,
              std::chrono::seconds wait) {
  EditFilePieces(
      path,
      [&](std::string_view old, std::string& owned) -> std::vector<std::string_view> {
        owned = change(std::string(old));
        if (owned == old) return {};
        return {owned};
      },
      wait);
}

void EditFilePieces(const std::string& path, const EditChange& change, std::chrono::seconds wait) {
  if (path == "-") throw UsageError("a file to change must be named: '-' (standard input) cannot be replaced");
  const fs::path target = ResolvedTarget(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) Fail("cannot open", path, errno);
  // Checked before the lock, so that no lock file is made beside a device or a folder.
  if (!S_ISREG(st.st_mode)) throw DataError(Shown(path) + ": not a regular file, so it cannot be changed");
  if ((st.st_mode & 0222) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw DataError(Shown(path) + ": has no write permission (mode " + mode +
                    "), so it is not changed; make it writable (chmod u+w) to edit it");
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const FileLock lock(target.string() + ".lock", true, deadline, wait, &st);
  const FileLock data(target, false, deadline, wait);
  RemoveStaleTemporaries(target);
  // Mapped, not copied: the file is only ever replaced (by rename), never written in place, by edits,
  // and the lock keeps other edits out.
  const MappedInput old(target.string(), MaxLoadBytes());
  std::string owned;
  const std::vector<std::string_view> pieces = change(old.bytes(), owned);
  if (!pieces.empty()) ReplaceFile(target, pieces);
}

}  // namespace quillomar_tool
